// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/YouTubeStartFixture.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <engine/YouTubeApi.hpp>

#include <QTimeZone>

#include <limits>
#include <memory>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

namespace {

// Real-time bound for each waitUntil, about 20 seconds of wall clock; the manager's own delays run
// on the fake clock and only move when a test fires a timer, so this never stretches or shortens
// them.
constexpr int kWaitMs = 20000;
// The delay of the single timer a start leaves pending after it gives up; several tests compare
// clock_.pendingDelays() against it, and aLateGoLiveAfterTheStartGaveUpIsNoticed fires it ten
// times expecting one broadcast lookup per firing.
constexpr int kGoLiveWatchMs = 60000;

// Status message of a lookup that ends with nothing to use; the "once" row of
// unauthorizedDropsTheTokenOnce and the empty row of withoutAUsableBroadcastNoVideoIsSent both
// expect it.
const QString kNothingFound = u"YouTube broadcast lookup found no reusable completed broadcast."_s;

// Collects the broadcastStatus query value of every liveBroadcasts request, in the order the fake
// received them; QUrlQuery returns an empty string when the item is absent, so lookups by id add
// empty entries. Tests slice or count the list, e.g. {"upcoming", "active", "completed"} shows the
// listing order.
QStringList broadcastStatusesListed(const FakeYouTube &api)
{
	QStringList statuses;
	for (const FakeRequest &request : api.requests(u"liveBroadcasts"_s)) {
		statuses.append(request.query.queryItemValue(u"broadcastStatus"_s));
	}
	return statuses;
}

// The transitions asked of the API, as "broadcast:status", in order.
QStringList transitionsRequested(const FakeYouTube &api)
{
	QStringList transitions;
	for (const FakeRequest &request : api.requests(u"liveBroadcasts/transition"_s)) {
		// Joining id and status with ':' gives one comparable string per transition, e.g.
		// "broadcast01:testing", so a whole sequence can be checked with one QCOMPARE.
		transitions.append(request.query.queryItemValue(u"id"_s) + u':' +
				   request.query.queryItemValue(u"broadcastStatus"_s));
	}
	return transitions;
}

// Turns fake-clock milliseconds into a UTC ISO 8601 string; tests build expected
// scheduledStartTime and actualStartTime values this way, so both sides format the instant
// identically.
QString isoTime(qint64 ms)
{
	return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::UTC).toString(Qt::ISODate);
}

// Reads status.lifeCycleStatus from the fake's stored resource; Qt's JSON accessors give an empty
// string when a key or object is missing, so a removed broadcast yields an empty life cycle.
QString lifeCycleOf(const FakeYouTube &api, const QString &broadcastId)
{
	return api.broadcast(broadcastId).value(u"status"_s).toObject().value(u"lifeCycleStatus"_s).toString();
}

// The live notifications the comment viewer received, by broadcast id.
QStringList notifiedBroadcasts(const FakeWebServer &viewer)
{
	QStringList ids;
	for (const FakeRequest &request : viewer.requests()) {
		// Only requests on the live-start path count; selection GETs and recheck POSTs sent to the
		// same viewer are skipped, so the list holds live notifications alone.
		if (request.path != youtubeLiveStartUrl(viewer.url()).path()) {
			continue;
		}
		// The broadcast id is taken from the JSON body the manager posted, so the list shows which
		// broadcast each notification named, in order.
		ids.append(QJsonDocument::fromJson(request.body).object().value(u"broadcastId"_s).toString());
	}
	return ids;
}

// Counts captured log lines containing the fragment, at any level; tests use it both as a stop
// condition for drive and to prove something happened exactly once or never.
int logCount(const QString &part)
{
	int count = 0;
	for (const LogLine &line : capturedLog()) {
		count += line.message.contains(part) ? 1 : 0;
	}
	return count;
}

} // namespace

// The YouTube start of a target that logs in with YouTube, against fakes of Google's token endpoint, the Data API
// and the comment viewer, up to where the broadcast is brought live.
class OutputManagerYouTubeTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// QtTest runs initTestCase once, then init and cleanup around every test function and around
	// every row of a data-driven one, and finally cleanupTestCase.
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void mainRoadTakesTheChosenBroadcastLive();
	void plainRtmpYouTubeTargetIsToldToStartInStudio();
	// Each _data slot declares columns and rows; QtTest runs the matching test once per row and
	// QFETCH reads that row's values.
	void tokenFailuresEndTheStartBeforeVideo_data();
	void tokenFailuresEndTheStartBeforeVideo();
	void unauthorizedDropsTheTokenOnce_data();
	void unauthorizedDropsTheTokenOnce();
	void quotaIsNeverRetried();
	void aRetryTimerOfAnOlderChainNeverFires();
	void accessTokenIsReusedWhileMoreThan30SecondsRemain_data();
	void accessTokenIsReusedWhileMoreThan30SecondsRemain();
	void passingFailuresAreRetriedUntilTheyPass_data();
	void passingFailuresAreRetriedUntilTheyPass();
	void theUserChoosesAmongSeveralBroadcasts();
	void cancellingEndsOnlyAnOpenQuestion();
	void aReplyAfterTheStopChangesNothing();
	void commentViewerIsAskedOnceAndItsBroadcastPreferred_data();
	void commentViewerIsAskedOnceAndItsBroadcastPreferred();
	void liveNotificationFallsBackToTheRecheck_data();
	void liveNotificationFallsBackToTheRecheck();
	void startCheckStopsAtItsLimits_data();
	void startCheckStopsAtItsLimits();
	void preferredBroadcastWithoutSignalIsAwaitedAfterRtmp_data();
	void preferredBroadcastWithoutSignalIsAwaitedAfterRtmp();
	void aBroadcastInUseIsNotTakenBeforeRtmp_data();
	void aBroadcastInUseIsNotTakenBeforeRtmp();
	void onlyCompletedBroadcastsAfterRtmpMeanNoBroadcastYet();
	void aRestartedChainForgetsTheCompletedListing();
	void pageCapBlocksScheduledListsButNotCompletedOnes_data();
	void pageCapBlocksScheduledListsButNotCompletedOnes();
	void retriesOfOneStepEndWhileEarlierStepsPass();
	void reuseCreatesABroadcastBoundToTheCompletedOnesStream_data();
	void reuseCreatesABroadcastBoundToTheCompletedOnesStream();
	void liveCheckBringsTheBroadcastLive_data();
	void liveCheckBringsTheBroadcastLive();
	void autoStartIsAwaitedNeverForced_data();
	void autoStartIsAwaitedNeverForced();
	void refusedTransitionsEndTheStartButNotTheStream_data();
	void refusedTransitionsEndTheStartButNotTheStream();
	void aSplitKeepsTheOutputAndNumbersTheNextPart();
	void aSplitRenewsATokenThatCouldRunOut_data();
	void aSplitRenewsATokenThatCouldRunOut();
	void failuresBeforeCompletionRetryOrStop_data();
	void failuresBeforeCompletionRetryOrStop();
	void unauthorizedDuringASplitRenewsTheToken_data();
	void unauthorizedDuringASplitRenewsTheToken();
	void anUnansweredCompletionIsConfirmed_data();
	void anUnansweredCompletionIsConfirmed();
	void aNextPartThatDoesNotGoLiveNeedsAttention_data();
	void aNextPartThatDoesNotGoLiveNeedsAttention();
	void aStopDuringASplitEndsItQuietly();
	void aReconnectLooksAtTheLiveBroadcastOnce_data();
	void aReconnectLooksAtTheLiveBroadcastOnce();
	void aLateGoLiveAfterTheStartGaveUpIsNoticed_data();
	void aLateGoLiveAfterTheStartGaveUpIsNoticed();
	void withoutAUsableBroadcastNoVideoIsSent_data();
	void withoutAUsableBroadcastNoVideoIsSent();

private:
	// Targets are added through the streaming manager of the current fixture, which is rebuilt for
	// each test by init.
	OutputTarget &add(const OutputTarget &target) { return streaming_->add(target); }
	// A target of the YouTube login whose outputs reach the shared RTMP server.
	OutputTarget youtube(const QString &id) const { return youtubeTarget(id, rtmp_->serverUrl()); }
	// A copy of the manager's runtime status; tests read phase, phaseText, stateText, detail and
	// youtubeBroadcastId from it, and it remains readable after the runtime itself is gone.
	TargetRuntimeStatus status(const QString &id) const { return manager_->runtimeStatus(id); }
	// Dereferences findTarget directly, so it expects the target to have been added; every test
	// that calls it has added the id first.
	const OutputTarget &target(const QString &id) const { return *manager_->findTarget(id); }
	// Runs the event loop and the manager's timers, each when nothing is in flight, until done. A split keeps its
	// chain in flight while it waits on a timer: there any pending timer is fired.
	bool drive(const std::function<bool()> &done, int maxTimers = 40, bool timersWhileInFlight = false);
	// A local RTMP server whose publishing the fake YouTube sees on its streams.
	bool startPublishing(RtmpServer &rtmp);
	// Target "yt" in the mode streams to "livecast001" ("Morning show", live for ten minutes on stream "s1");
	// true once the broadcast was taken as live and, in archive-rotation mode, the rotation armed.
	bool startLive(RtmpServer &rtmp, YouTubeBroadcastMode mode);
	bool startRotation(RtmpServer &rtmp) { return startLive(rtmp, YouTubeBroadcastMode::ArchiveRotation); }
	// The output of target "yt" drops its connection and gets it back.
	void reconnect();
	// Fires the rotation timer and drives the split until it is complete, put off or stopped.
	bool split();
	// Dereferences the runtime of "yt" directly; tests call it only after a start has created that
	// runtime and while it is expected to exist.
	OutputRuntime &runtime() const { return *manager_->findRuntime(u"yt"_s); }
	// Waits until no request of the target is in flight.
	bool settled(const QString &id);
	// Waits for the one question to the user about target "yt", and for its chain to end.
	bool waitForQuestion(const QSignalSpy &asked, quint64 *session, quint64 *generation);

	// One OBS instance serves the whole run; it is started in initTestCase and stopped in
	// cleanupTestCase.
	std::unique_ptr<ObsInstance> obs_;
	// Shared RTMP server used by youtube() targets; tests that need their own publish hook make a
	// local RtmpServer instead.
	std::unique_ptr<RtmpServer> rtmp_;
	YouTubeStartFixture youtube_;
	// Aliases into the fixture: drive, split and the tests read its pending timers, fired delays
	// and nowMs, and some tests move nowMs themselves.
	FakeClock &clock_ = youtube_.clock;
	// These are references to the fixture's unique_ptr members rather than to what they point at,
	// so they keep naming whatever fakes begin() creates for each test.
	std::unique_ptr<FakeWebServer> &tokenServer_ = youtube_.tokenServer;
	std::unique_ptr<FakeGoogleToken> &token_ = youtube_.token;
	std::unique_ptr<FakeWebServer> &apiServer_ = youtube_.apiServer;
	std::unique_ptr<FakeYouTube> &api_ = youtube_.api;
	std::unique_ptr<StreamingManager> &streaming_ = youtube_.streaming;
	// Set in init from the fixture and cleared in cleanup, so no helper uses a manager between
	// tests.
	OutputManager *manager_ = nullptr;
};

void OutputManagerYouTubeTest::initTestCase()
{
	// A failed QVERIFY2 in initTestCase makes QtTest skip every test function, so a missing OBS or
	// RTMP server stops the run early.
	obs_ = startObsShowing(Qt::blue, {320, 180, 30});
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
	rtmp_ = std::make_unique<RtmpServer>();
	QVERIFY2(rtmp_->start(), qPrintable(rtmp_->error()));
}

void OutputManagerYouTubeTest::cleanupTestCase()
{
	// Released in reverse order: the shared RTMP server goes before OBS is stopped.
	rtmp_.reset();
	stopObs(*obs_);
}

void OutputManagerYouTubeTest::init()
{
	QString error;
	// begin builds fresh fakes, a fresh clock and a fresh manager for every test function and data
	// row, so no queued reply, timer or request carries over.
	QVERIFY2(youtube_.begin(&error), qPrintable(error));
	manager_ = youtube_.manager;
	// Clearing the log here makes logContains and logCount see only lines from the current test.
	clearCapturedLog();
}

void OutputManagerYouTubeTest::cleanup()
{
	// manager_ is cleared before the fixture tears down, so no helper can reach the manager end()
	// destroys; end() itself must succeed or the test fails.
	manager_ = nullptr;
	QVERIFY(youtube_.end());
}

// Steps the fake clock by hand: it waits in real time until done() holds or the manager is idle,
// then fires the next fake timer and repeats. Returns false if a real-time wait of kWaitMs passes
// with neither, and otherwise true as soon as done() holds. The loop runs maxTimers + 1 times, so
// the default of 40 allows up to 41 firings before done() is checked one last time.
bool OutputManagerYouTubeTest::drive(const std::function<bool()> &done, int maxTimers, bool timersWhileInFlight)
{
	// Idle means no target's runtime has a request in flight and at least one fake timer is
	// pending; firing a timer mid-request would reorder what the manager sees.
	const auto idle = [this, timersWhileInFlight] {
		for (const OutputTarget &target : manager_->targets()) {
			// With timersWhileInFlight the loop breaks at once, so in-flight flags are ignored and
			// any pending timer counts as idle; split() needs this because a split stays in flight
			// while it waits.
			if (timersWhileInFlight) {
				break;
			}
			const OutputRuntime *runtime = manager_->findRuntime(target.id);
			if (runtime && runtime->requestInFlight) {
				return false;
			}
		}
		// With nothing pending there is nothing to fire, so the wait keeps going until done()
		// holds or kWaitMs runs out.
		return !clock_.timers.empty();
	};
	for (int fired = 0; fired <= maxTimers; ++fired) {
		if (!waitUntil([&] { return done() || idle(); }, kWaitMs)) {
			return false;
		}
		// done() is checked before firing, so a timer armed by the step that finished the test
		// stays pending for the test to inspect.
		if (done()) {
			return true;
		}
		clock_.fireNext();
	}
	return done();
}

bool OutputManagerYouTubeTest::startPublishing(RtmpServer &rtmp)
{
	// The hook is set before start so the fake YouTube hears about every publish from the first
	// connection on.
	rtmp.setPublishHook(api_->publishHookUrl().toString());
	return rtmp.start();
}

bool OutputManagerYouTubeTest::startLive(RtmpServer &rtmp, YouTubeBroadcastMode mode)
{
	// Builds one live broadcast on stream "s1" with key "rotation-key" and a YouTube target
	// pointed at the given server, in the requested mode.
	if (!startPublishing(rtmp)) {
		return false;
	}
	api_->addStream({u"s1"_s, u"rotation-key"_s});
	FakeYouTube::Broadcast live{u"livecast001"_s, u"live"_s, u"s1"_s};
	live.title = u"Morning show"_s;
	// The broadcast went live 600000 ms, ten minutes, before the fake now;
	// aSplitKeepsTheOutputAndNumbersTheNextPart shows the rotation timer counting from this start.
	live.actualStartTime = isoTime(clock_.nowMs - 600000);
	api_->addBroadcast(live);
	OutputTarget live = youtubeTarget(u"yt"_s, rtmp.serverUrl());
	live.youtubeBroadcastMode = mode;
	add(live);
	// In archive-rotation mode exactly one timer, the rotation, must be left once live; in the
	// other mode none. A leftover retry or watch timer therefore fails the start.
	const size_t rotationTimers = mode == YouTubeBroadcastMode::ArchiveRotation ? 1 : 0;
	// Evaluated left to right and short-circuited: no drive without a start, and no stream or
	// timer check unless phase 7, which this file pairs with "YouTube broadcast is live", was
	// reached.
	return manager_->startTarget(u"yt"_s) && drive([&] { return status(u"yt"_s).phase == 7; }) &&
	       rtmp.waitForStream(u"rotation-key"_s, kWaitMs) && clock_.timers.size() == rotationTimers;
}

void OutputManagerYouTubeTest::reconnect()
{
	// Output pointer and session are read from the current runtime so the signals match the
	// session the manager is running.
	const obs_output_t *output = runtime().output.Get();
	const quint64 session = runtime().session;
	// The drop and the recovery are delivered back to back, the order an output would raise them
	// in.
	manager_->handleOutputSignal(output, session, u"reconnect"_s, 2);
	manager_->handleOutputSignal(output, session, u"reconnect_success"_s, 0);
}

bool OutputManagerYouTubeTest::split()
{
	// Baseline of "archive rotation armed" lines; a later count above it means the split finished
	// and armed the next rotation.
	const int splits = logCount(u"archive rotation armed"_s);
	// fireNext is expected to fire the rotation timer, the only one startRotation leaves pending.
	// drive then allows up to 80 firings with timers fired even while in flight, because the split
	// keeps its request flag set while waiting.
	return clock_.fireNext() && drive(
					    [&] {
						    const TargetRuntimeStatus current = status(u"yt"_s);
						    // The split is over once a new rotation is armed, phase 13 is reached
						    // (the file's phase for a start or split that needs attention), or the
						    // phase text announces a retry, which covers both a planned split
						    // retry and a request retry.
						    return logCount(u"archive rotation armed"_s) > splits ||
							   current.phase == 13 ||
							   current.phaseText.contains(u"- retry in"_s) ||
							   current.phaseText.contains(u"will retry in"_s);
					    },
					    80, true);
}

bool OutputManagerYouTubeTest::settled(const QString &id)
{
	// A missing runtime also counts as settled, so this returns true after a target was stopped or
	// ended.
	return waitUntil(
		[&] {
			const OutputRuntime *runtime = manager_->findRuntime(id);
			return !runtime || !runtime->requestInFlight;
		},
		kWaitMs);
}

bool OutputManagerYouTubeTest::waitForQuestion(const QSignalSpy &asked, quint64 *session, quint64 *generation)
{
	// Exactly one question must have been emitted, its chain must have stopped requesting, and its
	// first argument must be target "yt"; otherwise the out parameters are left untouched.
	if (!waitUntil([&] { return asked.size() == 1; }, kWaitMs) || !settled(u"yt"_s) ||
	    asked[0][0].toString() != u"yt") {
		return false;
	}
	*session = asked[0][1].toULongLong();
	*generation = asked[0][2].toULongLong();
	// Session and generation come from the signal's second and third arguments; confirm and cancel
	// calls must echo both to be accepted.
	return true;
}

void OutputManagerYouTubeTest::mainRoadTakesTheChosenBroadcastLive()
{
	RtmpServer rtmp;
	// The publish hook lets the fake mark stream-1 active once the video arrives, so the testing
	// and live transitions can proceed.
	rtmp.setPublishHook(api_->publishHookUrl().toString());
	QVERIFY2(rtmp.start(), qPrintable(rtmp.error()));
	api_->addStream({u"stream-1"_s, u"yt-main-key"_s});
	// One ready broadcast is the simplest case: it is chosen without asking the user.
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"stream-1"_s});
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	// startTarget returns at once in phase 1, the check before RTMP, with no video sent yet.
	QCOMPARE(status(u"yt"_s).phase, 1);
	QCOMPARE(status(u"yt"_s).stateText, u"Checking YouTube broadcast before RTMP"_s);
	// Stops at any phase from 7 up so a failure phase also ends the wait; the next checks then pin
	// phase 7.
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= 7; }));

	// The video went to the broadcast's own stream, which was tested and then taken live.
	QVERIFY2(rtmp.waitForStream(u"yt-main-key"_s, kWaitMs), qPrintable(rtmp.error()));
	QCOMPARE(status(u"yt"_s).phase, 7);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live"_s);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"broadcast01"_s);
	// With the monitor stream on by default, the broadcast goes to testing first and then live.
	QCOMPARE(transitionsRequested(*api_), (QStringList{u"broadcast01:testing"_s, u"broadcast01:live"_s}));
	QCOMPARE(lifeCycleOf(*api_, u"broadcast01"_s), u"live"_s);
	QCOMPARE(messages.last().value(0).toString(), u"YouTube yt: YouTube broadcast is already live."_s);
	const OutputRuntime *runtime = manager_->findRuntime(u"yt"_s);
	// After the start the runtime holds an output, has nothing in flight and is out of preflight.
	QVERIFY(runtime && runtime->output && !runtime->requestInFlight && !runtime->preflight);
	// The key comes from the broadcast's bound stream, not from the target, and overrides the
	// target's own key.
	QCOMPARE(runtime->streamKeyOverride, u"yt-main-key"_s);

	// One token serves both checks; its form is in the fixed order with the refresh token encoded.
	const QList<FakeRequest> tokens = token_->requests();
	// The token fetched for the preflight check is reused for the check after RTMP, hence a single
	// token request.
	QCOMPARE(tokens.size(), 1);
	// The form fields appear in a fixed order, and the '/' and '+' in the refresh token are
	// percent-encoded as form encoding requires.
	QCOMPARE(tokens[0].body, QByteArray("grant_type=refresh_token&client_id=client-id&client_secret=client-secret"
					    "&refresh_token=refresh%2Ftoken%2B1"));
	QCOMPARE(tokens[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
	QVERIFY(logContains(LogLevel::Info, u"YouTube yt: Reusing the current YouTube access token for this output "
					    u"session."_s));
	// Upcoming broadcasts are listed before active ones.
	QCOMPARE(broadcastStatusesListed(*api_).mid(0, 2), (QStringList{u"upcoming"_s, u"active"_s}));
	// An even count means listings came in upcoming/active pairs, one pair per check.
	QCOMPARE(broadcastStatusesListed(*api_).size() % 2, 0);
	// Every Data API request, broadcasts and streams alike, carries the one access token.
	for (const QString &resource : {u"liveBroadcasts"_s, u"liveStreams"_s}) {
		for (const FakeRequest &request : api_->requests(resource)) {
			QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
		}
	}
	const FakeRequest firstList = api_->requests(u"liveBroadcasts"_s).first();
	const QList<QPair<QString, QString>> query = {{u"part"_s, u"id,snippet,contentDetails,status"_s},
						      {u"broadcastStatus"_s, u"upcoming"_s},
						      {u"broadcastType"_s, u"all"_s},
						      {u"maxResults"_s, u"50"_s}};
	// The exact query items and their order are compared, including the page size of 50.
	QCOMPARE(firstList.query.queryItems(QUrl::FullyDecoded), query);
	// The stream is looked up by the id the broadcast is bound to.
	QCOMPARE(api_->requests(u"liveStreams"_s).first().query.queryItemValue(u"id"_s), u"stream-1"_s);
	// The log shortens broadcast ids to their last six characters, so "broadcast01" appears as
	// "...cast01".
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube preflight selected broadcast ...cast01; starting RTMP "
			    u"output."_s));
}

void OutputManagerYouTubeTest::plainRtmpYouTubeTargetIsToldToStartInStudio()
{
	RtmpServer rtmp;
	QVERIFY2(rtmp.start(), qPrintable(rtmp.error()));
	// A manually keyed target marked as YouTube by platformId only; no login is involved.
	OutputTarget plain = manualTarget(u"plain"_s, rtmp.serverUrl(), u"plain-key"_s);
	plain.platformId = u"YOUTUBE"_s;
	add(plain);

	QVERIFY(manager_->startTarget(u"plain"_s));
	// Phase 8 for this target tells the user to start in YouTube Studio while the target still
	// counts as live.
	QVERIFY(waitUntil([&] { return status(u"plain"_s).phase == 8; }, kWaitMs));
	QCOMPARE(status(u"plain"_s).phaseText, u"Start in YouTube Studio after RTMP signal is active"_s);
	QCOMPARE(target(u"plain"_s).status, TargetStatus::Live);
	// No login is used, so neither the token endpoint nor the Data API is called.
	QVERIFY(token_->requests().isEmpty());
	QVERIFY(apiServer_->requests().isEmpty());
}

void OutputManagerYouTubeTest::tokenFailuresEndTheStartBeforeVideo_data()
{
	QTest::addColumn<QList<FakeReply>>("replies");
	QTest::addColumn<QString>("failure");
	QTest::addColumn<QList<int>>("delays");

	// An invalid_grant reply ends the start at once, without any retry.
	QTest::newRow("revoked refresh token")
		<< QList<FakeReply>{FakeGoogleToken::invalidGrant()}
		<< u"YouTube token refresh failed: HTTP 400: invalid_grant: Token has been expired or revoked."_s
		<< QList<int>{};
	// Six 503 replies: the first try and five retries at 1000, 2000, 4000, 8000 and 8000 ms all
	// fail, and the sixth failure is final.
	QTest::newRow("endpoint keeps failing") << QList<FakeReply>(6, FakeReply::text(503, "Service Unavailable"))
						<< u"YouTube token refresh failed: HTTP 503: Service Unavailable"_s
						<< QList<int>{1000, 2000, 4000, 8000, 8000};
	// A 200 reply without an access token counts as a failure and is not retried.
	QTest::newRow("reply without token")
		<< QList<FakeReply>{FakeReply::json(200, QJsonDocument(QJsonObject{{u"expires_in"_s, 3600}}))}
		<< u"YouTube token refresh failed: access token missing."_s << QList<int>{};
}

void OutputManagerYouTubeTest::tokenFailuresEndTheStartBeforeVideo()
{
	QFETCH(QList<FakeReply>, replies);
	QFETCH(QString, failure);
	QFETCH(QList<int>, delays);
	// The fake token endpoint answers with these replies in order.
	for (const FakeReply &reply : replies) {
		token_->enqueue(reply);
	}
	add(youtube(u"yt"_s));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	// The start is over once the runtime is removed; the target keeps its error state.
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	// Phase 9 is where a token failure ends the start before RTMP.
	QCOMPARE(status(u"yt"_s).phase, 9);
	QCOMPARE(status(u"yt"_s).outputState, OutputState::Failed);
	QCOMPARE(status(u"yt"_s).stateText, u"YouTube start blocked before RTMP"_s);
	QCOMPARE(status(u"yt"_s).detail, failure);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube login could not be refreshed. Video was not sent."_s);
	// The fired delays show the retry schedule; an empty list means no retry.
	QCOMPARE(clock_.firedDelays, delays);
	// One token request plus one per retry: five delays mean six requests, which use up all six
	// queued replies.
	QCOMPARE(token_->requests().size(), qsizetype(delays.size() + 1));
	// No Data API call happens without a token.
	QVERIFY(apiServer_->requests().isEmpty());
	QVERIFY(logContains(LogLevel::Warning, u"YouTube yt: %1"_s.arg(failure)));
}

void OutputManagerYouTubeTest::unauthorizedDropsTheTokenOnce_data()
{
	QTest::addColumn<int>("unauthorizedReplies");
	QTest::addColumn<QString>("failure");

	// One 401 is recovered: the fresh token gets through, and the empty fake then yields the
	// nothing-found message.
	QTest::newRow("once") << 1 << kNothingFound;
	QTest::newRow("twice") << 2
			       << u"YouTube broadcast lookup failed: HTTP 401: Invalid Credentials (authError) "
				  u"[authError]"_s;
}

void OutputManagerYouTubeTest::unauthorizedDropsTheTokenOnce()
{
	QFETCH(int, unauthorizedReplies);
	QFETCH(QString, failure);
	for (int i = 0; i < unauthorizedReplies; ++i) {
		api_->failNext(u"liveBroadcasts"_s,
			       FakeYouTube::apiError(401, u"Invalid Credentials"_s, {u"authError"_s}));
	}
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	// The first 401 discards the token and retries with a new one; a second one is final.
	QCOMPARE(clock_.firedDelays, QList<int>{1000});
	// One token for the first try and one more after the 401.
	QCOMPARE(token_->requests().size(), 2);
	const QList<FakeRequest> lists = api_->requests(u"liveBroadcasts"_s);
	// The fake endpoint numbers its tokens in order, so the first listing used access-1 and the
	// retry access-2.
	QCOMPARE(lists.first().header("Authorization"), QByteArray("Bearer access-1"));
	QCOMPARE(lists.last().header("Authorization"), QByteArray("Bearer access-2"));
}

void OutputManagerYouTubeTest::quotaIsNeverRetried()
{
	// A quota error is queued on the first broadcast listing.
	api_->failNext(u"liveBroadcasts"_s, FakeYouTube::apiError(403, u"Forbidden"_s, {u"quotaExceeded"_s}));
	add(youtube(u"yt"_s));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	// No timer fired: a quota error is not retried.
	QVERIFY(clock_.firedDelays.isEmpty());
	// Only the one failed listing reached the API.
	QCOMPARE(apiServer_->requests().size(), 1);
	// Phase 10 is where a quota error leaves the start.
	QCOMPARE(status(u"yt"_s).phase, 10);
	QVERIFY(target(u"yt"_s).statusMessage.startsWith(
		u"YouTube broadcast lookup failed: YouTube API quota exceeded."_s));
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube API quota is exhausted. Video was not sent, so choose or start the broadcast in "
		 u"YouTube Studio."_s);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
}

void OutputManagerYouTubeTest::aRetryTimerOfAnOlderChainNeverFires()
{
	// The first chain's listing gets a 503 and schedules a retry; the second chain's listing
	// stalls so that chain stays in flight.
	api_->failNext(u"liveBroadcasts"_s, FakeReply::text(503, "busy"));
	api_->failNext(u"liveBroadcasts"_s, FakeReply::stalled());
	add(youtube(u"yt"_s));
	// Creates a session as if RTMP had connected, with no broadcast chosen and key "k", so start
	// checks can be run directly.
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"k"_s);
	manager_->runYouTubeApiStartCheck(u"yt"_s, session, 0);
	// The retry timer of the first chain is now pending.
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs));

	// A newer check (a reconnection, say) begins its own chain while the retry waits.
	manager_->runYouTubeApiStartCheck(u"yt"_s, session, 0);
	// Wait until the second chain's listing, the stalled one, has been sent.
	QVERIFY(waitUntil([&] { return api_->requests(u"liveBroadcasts"_s).size() == 2; }, kWaitMs));
	// Fires the first chain's retry timer while the newer chain is in flight.
	QVERIFY(clock_.fireNext());

	// Only the two checks started by hand were logged; the old timer started none.
	QCOMPARE(logCount(u"YouTube API start check"_s), 2);
	// No "already in flight" line either, so the stale timer was dropped without reaching the
	// in-flight guard.
	QCOMPARE(logCount(u"already in flight"_s), 0);
	// The newer chain is still waiting on its stalled listing.
	QVERIFY(manager_->findRuntime(u"yt"_s)->requestInFlight);
}

void OutputManagerYouTubeTest::accessTokenIsReusedWhileMoreThan30SecondsRemain_data()
{
	QTest::addColumn<QJsonValue>("expiresIn");
	QTest::addColumn<qint64>("lifeMs");
	QTest::addColumn<qint64>("laterMs");
	QTest::addColumn<int>("refreshes");

	// An expires_in of 30 is stored as a 60000 ms life; after 29000 ms, 31 s remain, more than 30,
	// so the token is reused and only one refresh happens.
	QTest::newRow("short life counts as a minute, 31 s left")
		<< QJsonValue(30) << qint64(60000) << qint64(29000) << 1;
	// Same life, but after 31000 ms only 29 s remain, so the second check refreshes and two token
	// requests result.
	QTest::newRow("short life counts as a minute, 29 s left")
		<< QJsonValue(30) << qint64(60000) << qint64(31000) << 2;
	// Without expires_in the token is given an hour, 3600000 ms.
	QTest::newRow("no life given") << QJsonValue(QJsonValue::Undefined) << qint64(3600000) << qint64(0) << 1;
	// A fractional 90.5 is also given an hour, like a missing value.
	QTest::newRow("fractional life") << QJsonValue(90.5) << qint64(3600000) << qint64(0) << 1;
}

void OutputManagerYouTubeTest::accessTokenIsReusedWhileMoreThan30SecondsRemain()
{
	QFETCH(QJsonValue, expiresIn);
	QFETCH(qint64, lifeMs);
	QFETCH(qint64, laterMs);
	QFETCH(int, refreshes);
	// The access token is named "first" and has the row's expires_in value.
	token_->enqueue(FakeGoogleToken::token(u"first"_s, expiresIn));
	add(youtube(u"yt"_s));
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"k"_s);
	const qint64 startMs = clock_.nowMs;

	manager_->runYouTubeApiStartCheck(u"yt"_s, session, 0);
	// When the check ends on a timer, the token has already been stored.
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs)); // no broadcast yet: the signal wait
	const OutputRuntime *runtime = manager_->findRuntime(u"yt"_s);
	QCOMPARE(runtime->accessToken, u"first"_s);
	// Expiry equals the check's start time plus the stored life, e.g. startMs + 60000 for
	// expires_in 30.
	QCOMPARE(runtime->accessTokenExpiresAtMs, startMs + lifeMs);
	// The log reports the stored life in seconds: 60 for the short rows, 3600 for the others.
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube OAuth access token refreshed (HTTP 200, expires in %1 "
			    u"sec)."_s.arg(lifeMs / 1000)));

	// Clearing timers lets the next wait see only the second check's timer.
	clock_.timers.clear();
	// Only the fake clock moves; the time left is the stored expiry minus this new now.
	clock_.nowMs = startMs + laterMs;
	// A second check in the same session, with attempt number 1.
	manager_->runYouTubeApiStartCheck(u"yt"_s, session, 1);
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs));
	QCOMPARE(token_->requests().size(), refreshes);
}

void OutputManagerYouTubeTest::passingFailuresAreRetriedUntilTheyPass_data()
{
	QTest::addColumn<QString>("resource");
	QTest::addColumn<FakeReply>("reply");
	QTest::addColumn<QString>("stage");

	// A rateLimitExceeded 403 counts as passing trouble and is retried, unlike quotaExceeded.
	QTest::newRow("rate limit") << u"liveBroadcasts"_s
				    << FakeYouTube::apiError(403, u"Slow down"_s, {u"rateLimitExceeded"_s})
				    << u"broadcast lookup"_s;
	QTest::newRow("dropped connection") << u"liveStreams"_s << FakeReply::dropped() << u"stream status"_s;
	// A 500 reply arriving after 300 ms is still retried.
	QTest::newRow("slow server error") << u"liveStreams"_s << [] {
		FakeReply reply = FakeReply::text(500, "Internal error");
		reply.delayMs = 300;
		return reply;
	}() << u"stream status"_s;
}

void OutputManagerYouTubeTest::passingFailuresAreRetriedUntilTheyPass()
{
	QFETCH(QString, resource);
	QFETCH(FakeReply, reply);
	QFETCH(QString, stage);
	// Two failures in a row on the row's resource, so the third try passes.
	api_->failNext(resource, reply);
	api_->failNext(resource, reply);
	api_->addStream({u"s"_s, u"k"_s});
	// Only a completed broadcast exists, so the start goes on to create a new one from it.
	api_->addBroadcast({u"broadcast01"_s, u"complete"_s, u"s"_s});
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// Stops once the runtime is gone (a failure) or the RTMP output start is logged.
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s) || logCount(u"starting RTMP output"_s) == 1; }));

	// Retry delays double: 1000 ms, then 2000 ms.
	QCOMPARE(clock_.firedDelays, (QList<int>{1000, 2000}));
	// Each retry names its step in the log, e.g. "stream status".
	QCOMPARE(logCount(u"YouTube yt: YouTube %1 request will retry in"_s.arg(stage)), 2);
	// Past the failures the start went on, with the same token, to a new broadcast modelled on the completed one.
	QVERIFY2(target(u"yt"_s).statusMessage.isEmpty(), qPrintable(target(u"yt"_s).statusMessage));
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
	// Retrying did not fetch a new token.
	QCOMPARE(token_->requests().size(), 1);
}

void OutputManagerYouTubeTest::theUserChoosesAmongSeveralBroadcasts()
{
	RtmpServer rtmp;
	rtmp.setPublishHook(api_->publishHookUrl().toString());
	QVERIFY2(rtmp.start(), qPrintable(rtmp.error()));
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addStream({u"s2"_s, u"key-two"_s});
	// Two ready broadcasts on different streams are enough to make the manager ask the user.
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s2"_s});
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);

	QVERIFY(manager_->startTarget(u"yt"_s));
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(waitForQuestion(asked, &session, &generation));
	// The fourth signal argument lists the candidates as JSON, one entry per broadcast.
	QCOMPARE(asked[0][3].toJsonArray().size(), 2);
	QCOMPARE(asked[0][3].toJsonArray()[1].toObject(),
		 FakeYouTube::broadcastResource({u"broadcast02"_s, u"ready"_s, u"s2"_s}));
	// The question keeps the start waiting, without video.
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Starting);
	// Phase 12 is the state of an open question to the user.
	QCOMPARE(status(u"yt"_s).phase, 12);
	QVERIFY(manager_->findRuntime(u"yt"_s)->awaitingSelection);
	QVERIFY(!manager_->findRuntime(u"yt"_s)->output);

	// Baseline of start checks, so a confirmation that is accepted shows up as one more.
	const int checks = logCount(u"YouTube API start check"_s);
	// A generation one lower does not match the question and is ignored.
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session, generation - 1, u"broadcast02"_s);
	// A session one higher is ignored as well.
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session + 1, generation, u"broadcast02"_s);
	// Neither mismatched call started a check.
	QCOMPARE(logCount(u"YouTube API start check"_s), checks);
	// One call with spaces around the id and one exact call; of the two, exactly one starts a
	// check.
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session, generation, u" broadcast02 "_s);
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session, generation, u"broadcast02"_s);
	QCOMPARE(logCount(u"YouTube API start check"_s), checks + 1);

	// The video goes to the chosen broadcast's stream key.
	QVERIFY2(rtmp.waitForStream(u"key-two"_s, kWaitMs), qPrintable(rtmp.error()));
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"broadcast02"_s);
	QVERIFY(manager_->findRuntime(u"yt"_s)->selectionConfirmed);
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= 7; }));
	QCOMPARE(status(u"yt"_s).phase, 7);
	QCOMPARE(lifeCycleOf(*api_, u"broadcast02"_s), u"live"_s);
	// The broadcast not chosen is left ready.
	QCOMPARE(lifeCycleOf(*api_, u"broadcast01"_s), u"ready"_s);
}

void OutputManagerYouTubeTest::cancellingEndsOnlyAnOpenQuestion()
{
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	// Both broadcasts share one stream, which still makes two candidates and a question.
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s1"_s});
	add(youtube(u"yt"_s));
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);

	QVERIFY(manager_->startTarget(u"yt"_s));
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(waitForQuestion(asked, &session, &generation));
	QCOMPARE(status(u"yt"_s).phase, 12);

	// A generation one higher does not match and is ignored.
	manager_->cancelYouTubeBroadcastSelection(u"yt"_s, session, generation + 1);
	manager_->cancelYouTubeBroadcastSelection(u"yt"_s, session + 1, generation);
	// The runtime outlives the two mismatched cancels.
	QVERIFY(manager_->findRuntime(u"yt"_s));
	// The matching cancel removes the runtime and leaves the target stopped, not in error.
	manager_->cancelYouTubeBroadcastSelection(u"yt"_s, session, generation);
	QVERIFY(!manager_->findRuntime(u"yt"_s));
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube start preflight cancelled before RTMP output (session %1)."_s.arg(session)));
}

void OutputManagerYouTubeTest::aReplyAfterTheStopChangesNothing()
{
	// The token reply is held back 400 ms so the stop lands while it is pending.
	FakeReply slow = FakeGoogleToken::token(u"late-token"_s);
	slow.delayMs = 400;
	token_->enqueue(slow);
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// The stop must happen after the token request is actually open.
	QVERIFY(waitUntil([&] { return tokenServer_->openConnections() == 1; }, kWaitMs));
	manager_->stopTarget(u"yt"_s);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	// The stop closes the pending token connection.
	QVERIFY(waitUntil([&] { return tokenServer_->openConnections() == 0; }, kWaitMs));

	// Given time to arrive, the late reply neither lists broadcasts nor touches the stopped target.
	QVERIFY(!waitUntil([&] { return !apiServer_->requests().isEmpty(); }, 500));
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QVERIFY(!manager_->findRuntime(u"yt"_s));
}

void OutputManagerYouTubeTest::commentViewerIsAskedOnceAndItsBroadcastPreferred_data()
{
	QTest::addColumn<bool>("viewerRunning");
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<bool>("userAsked");

	// Not listening, and the viewer endpoint is left as the fixture set it; the user is asked.
	QTest::newRow("viewer down") << false << QByteArray() << true;
	// Listening but without a route for the selection path; the user is asked.
	QTest::newRow("viewer without the endpoint") << true << QByteArray() << true;
	// ok false means nothing was prepared, even though an id is given.
	QTest::newRow("no broadcast prepared")
		<< true << QByteArray(R"({"ok": false, "broadcastId": "broadcast02"})") << true;
	// The prepared id names a broadcast the API does not list.
	QTest::newRow("prepared broadcast gone")
		<< true << QByteArray(R"({"ok": true, "broadcastId": "broadcast09"})") << true;
	// The prepared broadcast exists: it is used, and nobody is asked.
	QTest::newRow("prepared broadcast")
		<< true << QByteArray(R"({"ok": true, "broadcastId": "broadcast02"})") << false;
}

void OutputManagerYouTubeTest::commentViewerIsAskedOnceAndItsBroadcastPreferred()
{
	QFETCH(bool, viewerRunning);
	QFETCH(QByteArray, reply);
	QFETCH(bool, userAsked);
	FakeWebServer viewer;
	if (viewerRunning) {
		QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
		if (!reply.isEmpty()) {
			// Only the selection GET is routed; everything else sent to the viewer is left
			// unrouted.
			viewer.route("GET", youtubeBroadcastSelectionUrl(viewer.url()).path(),
				     FakeReply::text(200, reply));
		}
		// Points the manager's viewer requests at this local server while keeping the fake API and
		// token endpoints.
		OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(),
							     viewer.url());
	}
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addStream({u"s2"_s, u"key-two"_s});
	// Two ready broadcasts, which would make a question without the viewer's preference.
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s2"_s});
	add(youtube(u"yt"_s));
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);

	QVERIFY(manager_->startTarget(u"yt"_s));
	// Either outcome ends the wait: the question or the log of a chosen broadcast.
	QVERIFY(waitUntil([&] { return asked.size() == 1 || logCount(u"YouTube preflight selected broadcast"_s) == 1; },
			  kWaitMs));
	QCOMPARE(asked.size() == 1, userAsked);
	if (userAsked) {
		// The viewer's answer did not cause a second start check.
		QCOMPARE(logCount(u"YouTube API start check (session"_s), 1);
	}
	if (viewerRunning) {
		// The viewer is asked once per start.
		QCOMPARE(viewer.requestCount(), 1);
		QCOMPARE(viewer.requests().first().path, u"/api/integrations/obs/v2/youtube-broadcast-selection"_s);
	}
	if (!userAsked) {
		// Preference applied: the log names the session the prepared broadcast was used for.
		QVERIFY(logContains(LogLevel::Info, u"Using the YouTube broadcast prepared by VRX Comment Viewer for "
						    u"session 1."_s));
		QVERIFY(logContains(
			LogLevel::Info,
			u"YouTube yt: YouTube preflight selected broadcast ...cast02; starting RTMP output."_s));
		// broadcast02 sits on stream s2, so its key "key-two" overrides the target's key.
		QCOMPARE(manager_->findRuntime(u"yt"_s)->streamKeyOverride, u"key-two"_s);
	}
}

void OutputManagerYouTubeTest::liveNotificationFallsBackToTheRecheck_data()
{
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("broadcastId");
	QTest::addColumn<int>("rechecks");
	QTest::addColumn<QString>("logged");

	// An accepted notification needs no fallback.
	QTest::newRow("accepted") << 200 << u"broadcast01"_s << 0 << QString();
	// A 404 leads to one recheck POST.
	QTest::newRow("no live endpoint") << 404 << u"broadcast01"_s << 1 << QString();
	// A 405 also falls back to the recheck; here the recheck fails, so the fallback's own log line
	// appears.
	QTest::newRow("method not offered") << 405 << u"broadcast01"_s << 1
					    << u"Comment Viewer was not available for the YouTube start fallback."_s;
	// A 500 ends with a log line and no fallback.
	QTest::newRow("viewer error") << 500 << u"broadcast01"_s << 0
				      << u"Comment Viewer was not available for the YouTube start notification."_s;
}

void OutputManagerYouTubeTest::liveNotificationFallsBackToTheRecheck()
{
	QFETCH(int, status);
	QFETCH(QString, broadcastId);
	QFETCH(int, rechecks);
	QFETCH(QString, logged);
	FakeWebServer viewer;
	QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
	// The live-start notification answers with the row's status.
	viewer.route("POST", u"/api/integrations/obs/v2/youtube-live-start"_s, FakeReply::text(status, "{}"));
	// The fallback fails for 405 so that its own line shows.
	viewer.route("POST", u"/api/youtube/recheck"_s, FakeReply::text(status == 405 ? 500 : 200, "{}"));
	OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(), viewer.url());
	add(youtube(u"yt"_s));
	// The session is bound to the broadcast the notifications name.
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, broadcastId, u"k"_s);

	// An id the manager does not accept sends nothing.
	manager_->notifyCommentViewerYouTubeStarted(u"yt"_s, session, u"not-an-id"_s);
	// A stale session sends nothing.
	manager_->notifyCommentViewerYouTubeStarted(u"yt"_s, session + 1, broadcastId);
	manager_->notifyCommentViewerYouTubeStarted(u"yt"_s, session, broadcastId);

	// One notification plus one recheck per fallback.
	QVERIFY(waitUntil([&] { return viewer.requestCount() == 1 + rechecks; }, kWaitMs));
	// The first request is the notification itself, sent as JSON.
	const FakeRequest notification = viewer.requests().first();
	QCOMPARE(notification.header("Content-Type"), QByteArray("application/json"));
	const QJsonObject body = QJsonDocument::fromJson(notification.body).object();
	// Its session id starts with "youtube:".
	QVERIFY(body.value(u"sessionId"_s).toString().startsWith(u"youtube:"_s));
	QCOMPARE(body.value(u"broadcastId"_s).toString(), broadcastId);
	if (!logged.isEmpty()) {
		QVERIFY(waitUntil([&] { return logContains(LogLevel::Info, logged); }, kWaitMs));
	}
	// Another 300 ms brings no extra request, so the two rejected calls above sent nothing.
	QVERIFY(!waitUntil([&] { return viewer.requestCount() > 1 + rechecks; }, 300));
	if (rechecks > 0) {
		QCOMPARE(viewer.requests().last().path, u"/api/youtube/recheck"_s);
		// The recheck is sent with an empty body.
		QVERIFY(viewer.requests().last().body.isEmpty());
	}
}

void OutputManagerYouTubeTest::startCheckStopsAtItsLimits_data()
{
	QTest::addColumn<int>("attempt");
	QTest::addColumn<qint64>("sinceRtmpMs");
	QTest::addColumn<qint64>("autoStartWaitMs");
	QTest::addColumn<int>("phase");
	QTest::addColumn<bool>("requested");

	// Attempt 20 at exactly 120000 ms since RTMP is still allowed: a request goes out in phase 2.
	QTest::newRow("within limits") << 20 << qint64(120000) << qint64(0) << 2 << true;
	// Attempt 21 stops the check in phase 8 without a request.
	QTest::newRow("too many attempts") << 21 << qint64(0) << qint64(0) << 8 << false;
	// One millisecond past 120000 since RTMP also stops it.
	QTest::newRow("too long since RTMP") << 0 << qint64(120001) << qint64(0) << 8 << false;
	// While Auto-start is awaited for up to 300000 ms, attempt 40 still makes a request, so the
	// attempt and RTMP-time limits do not stop it.
	QTest::newRow("awaiting Auto-start") << 40 << qint64(200000) << qint64(300000) << 2 << true;
	// An Auto-start wait past 300000 ms stops the check.
	QTest::newRow("Auto-start too long") << 0 << qint64(0) << qint64(300001) << 8 << false;
}

void OutputManagerYouTubeTest::startCheckStopsAtItsLimits()
{
	QFETCH(int, attempt);
	QFETCH(qint64, sinceRtmpMs);
	QFETCH(qint64, autoStartWaitMs);
	QFETCH(int, phase);
	QFETCH(bool, requested);
	FakeReply stalled = FakeReply::stalled();
	// The token reply stalls, so a check that requests stays in flight and its state can be read.
	token_->enqueue(stalled);
	add(youtube(u"yt"_s));
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"k"_s);
	OutputRuntime *runtime = manager_->findRuntime(u"yt"_s);
	// The Auto-start wait is marked as starting at the current fake time only when the row needs
	// it; 0 means none.
	runtime->autoStartWaitSinceMs = autoStartWaitMs > 0 ? clock_.nowMs : 0;
	// The clock moves by the larger value: in "awaiting Auto-start" that is 300000 ms, exactly the
	// Auto-start limit, which the row expects to pass.
	clock_.nowMs += std::max(sinceRtmpMs, autoStartWaitMs);

	manager_->runYouTubeApiStartCheck(u"yt"_s, session, attempt);

	QCOMPARE(status(u"yt"_s).phase, phase);
	QCOMPARE(runtime->requestInFlight, requested);
	// Hitting a limit does not fail the target; it stays live.
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY(manager_->findRuntime(u"yt"_s));

	// Live is the end of the check: nothing more happens, not even a log line.
	manager_->setRuntimePhase(u"yt"_s, session, 7, u"YouTube broadcast is live"_s, QString());
	// The flag is cleared so that silence below cannot come from the in-flight guard.
	runtime->requestInFlight = false;
	clearCapturedLog();
	manager_->runYouTubeApiStartCheck(u"yt"_s, session, 0);
	// The log was cleared just before, so an empty log proves nothing was logged.
	QVERIFY(capturedLog().isEmpty());
	QCOMPARE(status(u"yt"_s).phase, 7);
}

void OutputManagerYouTubeTest::preferredBroadcastWithoutSignalIsAwaitedAfterRtmp_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<int>("waits");
	QTest::addColumn<QList<int>>("delays");
	QTest::addColumn<QString>("failure");

	// Until the signal shows, the wait repeats; then the broadcast is tested and taken live.
	QTest::newRow("listed, no signal yet") << u"ready"_s << 1 << QList<int>{5000, 5000, 3000, 3000} << QString();
	// A completed preferred broadcast waits 2000 ms five times, then fails in phase 13.
	QTest::newRow("ended") << u"complete"_s << 4 << QList<int>{2000, 2000, 2000, 2000, 2000}
			       << u"YouTube broadcast start blocked: selected broadcast unavailable. Choose another "
				  u"broadcast in VRX Streaming."_s;
}

void OutputManagerYouTubeTest::preferredBroadcastWithoutSignalIsAwaitedAfterRtmp()
{
	QFETCH(QString, lifeCycle);
	QFETCH(int, waits);
	QFETCH(QList<int>, delays);
	QFETCH(QString, failure);
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, lifeCycle, u"s1"_s});
	add(youtube(u"yt"_s));
	const quint64 session =
		OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, u"broadcast01"_s, u"key-one"_s);

	manager_->runYouTubeApiStartCheck(u"yt"_s, session, 0);
	// Runs until the row's number of waits has fired and a further timer is pending, i.e. while
	// the signal is still missing.
	QVERIFY(drive([&] { return clock_.firedDelays.size() == waits && !clock_.timers.empty(); }));
	// Phase 3 while the ready broadcast waits for a signal, phase 6 for the completed one.
	QCOMPARE(status(u"yt"_s).phase, lifeCycle == u"ready" ? 3 : 6);
	// The signal arrives; the ready broadcast can now go on.
	api_->setStreamActive(u"s1"_s, true);
	// Ends on a failure message or on phase 7.
	QVERIFY(drive([&] { return !target(u"yt"_s).statusMessage.isEmpty() || status(u"yt"_s).phase == 7; }));

	QCOMPARE(clock_.firedDelays, delays);
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(status(u"yt"_s).phase, failure.isEmpty() ? 7 : 13);
	// Either way the stream runs on and the target stays live.
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY(!manager_->findRuntime(u"yt"_s)->requestInFlight);
}

void OutputManagerYouTubeTest::aBroadcastInUseIsNotTakenBeforeRtmp_data()
{
	QTest::addColumn<bool>("fedElsewhere");

	QTest::newRow("another encoder feeds its stream") << true;
	QTest::newRow("another target streams to it") << false;
}

void OutputManagerYouTubeTest::aBroadcastInUseIsNotTakenBeforeRtmp()
{
	QFETCH(bool, fedElsewhere);
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	if (fedElsewhere) {
		// Stream s1 already shows a signal from elsewhere.
		api_->setStreamActive(u"s1"_s, true);
	} else {
		add(youtube(u"first"_s));
		// Another target's session already holds broadcast01.
		OutputManagerTestAccess::connectYouTubeSession(*manager_, u"first"_s, u"broadcast01"_s, u"key-one"_s);
	}
	add(youtube(u"yt"_s));
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(waitUntil([&] { return asked.size() == 1; }, kWaitMs));

	QCOMPARE(asked[0][0].toString(), u"yt"_s);
	// The single busy broadcast is still offered to the user, as the one candidate.
	QCOMPARE(asked[0][3].toJsonArray().size(), 1);
	// The state of a question to the user, as with several broadcasts.
	QCOMPARE(status(u"yt"_s).phase, 12);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: Choose the YouTube broadcast in VRX Streaming before video is sent."_s);
	QVERIFY(target(u"yt"_s).statusMessage.startsWith(
		u"YouTube broadcast start blocked: the broadcast found for this "
		u"target is already in use."_s));
	QVERIFY(manager_->findRuntime(u"yt"_s)->awaitingSelection);
	QVERIFY(!manager_->findRuntime(u"yt"_s)->output);
	// The log gives the selection result, the candidate count and whether a preferred broadcast
	// existed.
	QVERIFY(logContains(LogLevel::Info, u"YouTube yt: YouTube selection result=broadcast-in-use, candidates=1, "
					    u"preferred=no."_s));
}

void OutputManagerYouTubeTest::onlyCompletedBroadcastsAfterRtmpMeanNoBroadcastYet()
{
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"complete"_s, u"s1"_s});
	add(youtube(u"yt"_s));
	// The session is connected with no broadcast chosen.
	const quint64 session =
		OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"key-one"_s);

	manager_->runYouTubeApiStartCheck(u"yt"_s, session, 0);
	QVERIFY(settled(u"yt"_s));
	// Phase 3 with the text of a wait for the YouTube signal.
	QCOMPARE(status(u"yt"_s).phase, 3);
	QCOMPARE(status(u"yt"_s).phaseText, u"RTMP connected - waiting for YouTube signal"_s);
	// The wait is one 5000 ms timer.
	QCOMPARE(clock_.pendingDelays(), QList<int>{5000});
	// The check after RTMP does not list completed broadcasts.
	QVERIFY(!broadcastStatusesListed(*api_).contains(u"completed"_s));

	// Allows 30 timers, more than the 21 waits expected.
	QVERIFY(drive([&] { return !target(u"yt"_s).statusMessage.isEmpty(); }, 30));
	QCOMPARE(target(u"yt"_s).statusMessage, u"YouTube API start failed: YouTube stream did not become active."_s);
	QCOMPARE(status(u"yt"_s).phase, 8);
	// 21 waits of 5000 ms, 105000 ms in all; in startCheckStopsAtItsLimits attempt 20 still
	// requests and attempt 21 stops.
	QCOMPARE(clock_.firedDelays, QList<int>(21, 5000));
	// The check ended with nothing in flight.
	QVERIFY(!manager_->findRuntime(u"yt"_s)->requestInFlight);
}

void OutputManagerYouTubeTest::aRestartedChainForgetsTheCompletedListing()
{
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"complete"_s, u"s1"_s});
	// The stream lookup fails once, so the chain waits on a retry timer.
	api_->failNext(u"liveStreams"_s, FakeReply::text(503, "busy"));
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// The retry timer is pending.
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs));
	QVERIFY(settled(u"yt"_s));
	// The first chain reached the completed listing before its stream lookup failed.
	QCOMPARE(broadcastStatusesListed(*api_), (QStringList{u"upcoming"_s, u"active"_s, u"completed"_s}));
	// Meanwhile a broadcast was scheduled: the retried chain finds it and must not treat it as a completed one.
	api_->addStream({u"s2"_s, u"key-two"_s});
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s2"_s});
	QVERIFY(drive([&] {
		return logCount(u"YouTube preflight selected broadcast"_s) == 1 ||
		       !target(u"yt"_s).statusMessage.isEmpty();
	}));

	QVERIFY2(target(u"yt"_s).statusMessage.isEmpty(), qPrintable(target(u"yt"_s).statusMessage));
	// The retried chain chose the new ready broadcast and its key "key-two".
	QCOMPARE(manager_->findRuntime(u"yt"_s)->streamKeyOverride, u"key-two"_s);
}

void OutputManagerYouTubeTest::pageCapBlocksScheduledListsButNotCompletedOnes_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<QString>("listed");
	QTest::addColumn<QString>("failure");

	// The upcoming list is capped at 10 pages and blocks the start when it runs past them.
	QTest::newRow("upcoming")
		<< u"ready"_s << u"upcoming"_s
		<< u"YouTube broadcast lookup blocked: the upcoming broadcast list exceeded 10 pages. "
		   u"Narrow or remove old scheduled broadcasts, then retry."_s;
	// The completed list stops at 10 pages without blocking; the start goes on.
	QTest::newRow("completed") << u"complete"_s << u"completed"_s << QString();
}

void OutputManagerYouTubeTest::pageCapBlocksScheduledListsButNotCompletedOnes()
{
	QFETCH(QString, lifeCycle);
	QFETCH(QString, listed);
	QFETCH(QString, failure);
	// One broadcast per page, so twelve broadcasts need twelve pages and pass the cap.
	api_->setPageSize(1);
	api_->addStream({u"s1"_s, u"key-one"_s});
	for (int i = 0; i < 12; ++i) {
		// Ids "broadcast00" to "broadcast11", zero-padded to two digits.
		FakeYouTube::Broadcast broadcast{u"broadcast%1"_s.arg(i, 2, 10, QChar(u'0')), lifeCycle, u"s1"_s};
		// End times rise with i, so later broadcasts ended later.
		broadcast.actualEndTime = u"2026-01-%1T10:00:00Z"_s.arg(i + 1, 2, 10, QChar(u'0'));
		api_->addBroadcast(broadcast);
	}
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s) || logCount(u"starting RTMP output"_s) == 1; }));

	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	// Exactly 10 listings of that status were made.
	QCOMPARE(broadcastStatusesListed(*api_).count(listed), 10);
	if (lifeCycle == u"complete") {
		// The most recent of the pages read serves as the model.
		QVERIFY(logContains(LogLevel::Info,
				    u"YouTube yt: Creating a new YouTube broadcast from the most recent "
				    u"reusable completed broadcast before RTMP starts."_s));
		// One stream lookup, for the chosen completed broadcast.
		QCOMPARE(api_->requests(u"liveStreams"_s).size(), 1);
	}
}

void OutputManagerYouTubeTest::retriesOfOneStepEndWhileEarlierStepsPass()
{
	for (int i = 0; i < 6; ++i) {
		// The third argument limits the failures to listings with broadcastStatus "active";
		// upcoming listings pass.
		api_->failNext(u"liveBroadcasts"_s, FakeReply::text(503, "busy"), u"active"_s);
	}
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	// Five retries with their delays, then the sixth failure is final.
	QCOMPARE(clock_.firedDelays, (QList<int>{1000, 2000, 4000, 8000, 8000}));
	QCOMPARE(target(u"yt"_s).statusMessage, u"YouTube broadcast lookup failed: HTTP 503: busy"_s);
	// Six upcoming listings: each retry reruns the passing upcoming step, yet the active step's
	// retry count still runs out.
	QCOMPARE(broadcastStatusesListed(*api_).count(u"upcoming"_s), 6);
}

void OutputManagerYouTubeTest::reuseCreatesABroadcastBoundToTheCompletedOnesStream_data()
{
	QTest::addColumn<QList<FakeReply>>("bindReplies");
	QTest::addColumn<QList<FakeReply>>("deleteReplies");
	QTest::addColumn<QString>("failure"); // empty: the new broadcast is streamed to

	// A bind reply naming stream "s9" instead of the reused "s1".
	const FakeReply elsewhere = FakeReply::json(
		200, QJsonDocument(FakeYouTube::broadcastResource({u"newcast0001"_s, u"ready"_s, u"s9"_s})));
	const FakeReply forbidden = FakeYouTube::apiError(403, u"Forbidden"_s, {u"forbidden"_s});
	const QString bindFailed =
		u"YouTube previous broadcast reuse failed while binding the reusable stream: HTTP 403: Forbidden "
		u"(forbidden) [forbidden]"_s;
	// No failures queued: the new broadcast is bound and used.
	QTest::newRow("bound") << QList<FakeReply>() << QList<FakeReply>() << QString();
	QTest::newRow("bind names another stream")
		<< QList<FakeReply>{elsewhere} << QList<FakeReply>()
		<< u"YouTube previous broadcast reuse failed: the new broadcast binding could not be confirmed."_s;
	QTest::newRow("bind refused") << QList<FakeReply>{forbidden} << QList<FakeReply>() << bindFailed;
	// The bind fails and the deletion of the new broadcast fails too; both appear in one message.
	QTest::newRow("clean-up fails too")
		<< QList<FakeReply>{forbidden} << QList<FakeReply>{FakeReply::text(500, "gone")}
		<< bindFailed + u" Cleanup of the unused broadcast also failed: HTTP 500: gone"_s;
}

void OutputManagerYouTubeTest::reuseCreatesABroadcastBoundToTheCompletedOnesStream()
{
	QFETCH(QList<FakeReply>, bindReplies);
	QFETCH(QList<FakeReply>, deleteReplies);
	QFETCH(QString, failure);
	for (const FakeReply &reply : bindReplies) {
		// Bind replies come in order, ahead of the fake's normal answer.
		api_->failNext(u"liveBroadcasts/bind"_s, reply);
	}
	for (const FakeReply &reply : deleteReplies) {
		// Failures for deletions are queued under "DELETE liveBroadcasts".
		api_->failNext(u"DELETE liveBroadcasts"_s, reply);
	}
	api_->addStream({u"s1"_s, u"reuse-key"_s});
	FakeYouTube::Broadcast completed{u"oldcast0001"_s, u"complete"_s, u"s1"_s};
	// The title has spaces at both ends; the insert carries it trimmed.
	completed.title = u" Evening show "_s;
	completed.description = u"Every evening"_s;
	completed.actualEndTime = u"2026-01-02T10:00:00Z"_s;
	api_->addBroadcast(completed);
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s) || logCount(u"starting RTMP output"_s) == 1; }));

	// Exactly one broadcast is inserted, via POST.
	const QList<FakeRequest> inserts = api_->requests(u"liveBroadcasts"_s, "POST");
	QCOMPARE(inserts.size(), 1);
	QCOMPARE(inserts[0].query.queryItemValue(u"part"_s), u"snippet,status,contentDetails"_s);
	const QJsonObject body = QJsonDocument::fromJson(inserts[0].body).object();
	const QJsonObject snippet = body.value(u"snippet"_s).toObject();
	QCOMPARE(snippet.value(u"title"_s).toString(), u"Evening show"_s);
	QCOMPARE(snippet.value(u"description"_s).toString(), u"Every evening"_s);
	// The new broadcast is scheduled 5000 ms after the fake now.
	QCOMPARE(snippet.value(u"scheduledStartTime"_s).toString(), isoTime(clock_.nowMs + 5000));
	// The new broadcast is unlisted.
	QCOMPARE(body.value(u"status"_s).toObject().value(u"privacyStatus"_s).toString(), u"unlisted"_s);
	const QList<FakeRequest> binds = api_->requests(u"liveBroadcasts/bind"_s);
	QCOMPARE(binds.size(), 1);
	const QList<QPair<QString, QString>> bindQuery = {{u"part"_s, u"id,snippet,contentDetails,status"_s},
							  {u"id"_s, u"newcast0001"_s},
							  {u"streamId"_s, u"s1"_s}};
	// The bind names the new broadcast and the completed one's stream, with exact items in exact
	// order.
	QCOMPARE(binds[0].query.queryItems(QUrl::FullyDecoded), bindQuery);
	const QList<FakeRequest> deletes = api_->requests(u"liveBroadcasts"_s, "DELETE");
	if (failure.isEmpty()) {
		// The new broadcast is the one chosen, and the video goes to the completed one's stream.
		QVERIFY(deletes.isEmpty());
		QVERIFY2(target(u"yt"_s).statusMessage.isEmpty(), qPrintable(target(u"yt"_s).statusMessage));
		QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
		QCOMPARE(runtime().streamKeyOverride, u"reuse-key"_s);
		// The youtube() target streams to the shared server, which now receives the reused key.
		QVERIFY2(rtmp_->waitForStream(u"reuse-key"_s, kWaitMs), qPrintable(rtmp_->error()));
		return;
	}
	// No video went anywhere, and the broadcast made for it is gone again (when YouTube allowed).
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
	QCOMPARE(status(u"yt"_s).phase, 13);
	QCOMPARE(deletes.size(), 1);
	QCOMPARE(deletes[0].query.queryItemValue(u"id"_s), u"newcast0001"_s);
	// The new broadcast is gone only if the deletion was not failed.
	QCOMPARE(api_->broadcast(u"newcast0001"_s).isEmpty(), deleteReplies.isEmpty());
	QVERIFY(logContains(LogLevel::Warning, u"YouTube previous broadcast reuse failed after creating a broadcast; "
					       u"removing the unused broadcast before reporting the error."_s));
}

void OutputManagerYouTubeTest::liveCheckBringsTheBroadcastLive_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<bool>("monitor");
	QTest::addColumn<QString>("refusal"); // of the first transition
	QTest::addColumn<QStringList>("transitions");
	QTest::addColumn<QString>("phaseText"); // seen on the way
	QTest::addColumn<int>("recheckMs");     // after it
	QTest::addColumn<int>("lag");           // listings before an accepted transition takes effect

	// With the monitor stream on, the broadcast goes to testing and then live.
	QTest::newRow("monitor on") << u"ready"_s << true << QString() << QStringList{u"testing"_s, u"live"_s}
				    << u"YouTube monitor is testing"_s << 3000 << 0;
	// Without the monitor stream it goes straight to live.
	QTest::newRow("monitor off") << u"ready"_s << false << QString() << QStringList{u"live"_s}
				     << u"YouTube accepted the live transition - confirming status"_s << 3000 << 0;
	// Already live: no transition is asked for, and no recheck delay is checked.
	QTest::newRow("already live") << u"live"_s << true << QString() << QStringList()
				      << u"YouTube broadcast is live"_s << 0 << 0;
	// The first testing transition is refused for an inactive stream and asked for again.
	QTest::newRow("stream inactive, then active")
		<< u"ready"_s << true << u"errorStreamInactive"_s << QStringList{u"testing"_s, u"testing"_s, u"live"_s}
		<< u"YouTube stream signal changed - checking again"_s << 3000 << 0;
	// A redundant transition is confirmed and asked for again after 2000 ms.
	QTest::newRow("redundant transition")
		<< u"ready"_s << true << u"redundantTransition"_s << QStringList{u"testing"_s, u"testing"_s, u"live"_s}
		<< u"YouTube transition is already processing - confirming status"_s << 2000 << 0;
	// While YouTube switches, the check waits and asks for nothing.
	QTest::newRow("YouTube takes its time")
		<< u"ready"_s << true << QString() << QStringList{u"testing"_s, u"live"_s}
		<< u"YouTube is switching to live"_s << 3000 << 2;
}

void OutputManagerYouTubeTest::liveCheckBringsTheBroadcastLive()
{
	QFETCH(QString, lifeCycle);
	QFETCH(bool, monitor);
	QFETCH(QString, refusal);
	QFETCH(QStringList, transitions);
	QFETCH(QString, phaseText);
	QFETCH(int, recheckMs);
	QFETCH(int, lag);
	FakeWebServer viewer;
	QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
	// The live-start notification is accepted, so no fallback request is made.
	viewer.route("POST", u"/api/integrations/obs/v2/youtube-live-start"_s, FakeReply::text(200, "{}"));
	OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(), viewer.url());
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	if (!refusal.isEmpty()) {
		api_->failNext(u"liveBroadcasts/transition"_s, FakeYouTube::apiError(403, u"Refused"_s, {refusal}));
	}
	// An accepted transition takes effect only after this many listings.
	api_->setTransitionLag(lag);
	api_->addStream({u"s1"_s, u"live-key"_s});
	FakeYouTube::Broadcast broadcast{u"broadcast01"_s, lifeCycle, u"s1"_s};
	broadcast.monitorStream = monitor;
	api_->addBroadcast(broadcast);
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	QStringList phaseTexts;
	// The lambda's connection ends when scope is destroyed, which happens before phaseTexts as it
	// was declared later.
	const QObject scope;
	connect(manager_, &OutputManager::targetRuntimeChanged, &scope,
		[&] { phaseTexts.append(status(u"yt"_s).phaseText); });
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= 7; }));

	QCOMPARE(status(u"yt"_s).phase, 7);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live"_s);
	QStringList expected;
	for (const QString &to : transitions) {
		expected.append(u"broadcast01:"_s + to);
	}
	QCOMPARE(transitionsRequested(*api_), expected);
	QCOMPARE(lifeCycleOf(*api_, u"broadcast01"_s), u"live"_s);
	// On failure the message lists every phase text seen.
	QVERIFY2(phaseTexts.contains(phaseText), qPrintable(phaseTexts.join(u" | "_s)));
	if (recheckMs > 0) {
		// The recheck delay after a transition was fired at least once.
		QVERIFY(clock_.firedDelays.contains(recheckMs));
	}
	// Each switching state is reported once per listing of lag: lag 2 gives two "testStarting" and
	// two "liveStarting" messages.
	for (const QString &switching : {u"testStarting"_s, u"liveStarting"_s}) {
		const QString waiting = u"YouTube yt: YouTube broadcast is %1. Waiting..."_s.arg(switching);
		int seen = 0;
		for (const QList<QVariant> &message : messages) {
			seen += message.value(0).toString() == waiting ? 1 : 0;
		}
		QCOMPARE(seen, lag);
	}
	// The monitoring ends with the broadcast live: nothing waits, nothing failed, the stream runs on.
	QVERIFY(clock_.timers.empty());
	QVERIFY(!runtime().requestInFlight);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QCOMPARE(messages.last().value(0).toString(), u"YouTube yt: YouTube broadcast is already live."_s);
	QVERIFY(waitUntil([&] { return !notifiedBroadcasts(viewer).isEmpty(); }, kWaitMs));
	QCOMPARE(notifiedBroadcasts(viewer), QStringList{u"broadcast01"_s});
	QVERIFY2(rtmp.waitForStream(u"live-key"_s, kWaitMs), qPrintable(rtmp.error()));
	// The first transition request names the broadcast and the first target status.
	if (!transitions.isEmpty()) {
		const QList<QPair<QString, QString>> query = {{u"part"_s, u"id,snippet,contentDetails,status"_s},
							      {u"id"_s, u"broadcast01"_s},
							      {u"broadcastStatus"_s, transitions.first()}};
		QCOMPARE(api_->requests(u"liveBroadcasts/transition"_s).first().query.queryItems(QUrl::FullyDecoded),
			 query);
	}
}

void OutputManagerYouTubeTest::autoStartIsAwaitedNeverForced_data()
{
	QTest::addColumn<bool>("goesLive");

	QTest::newRow("YouTube takes it live") << true;
	QTest::newRow("YouTube never does") << false;
}

void OutputManagerYouTubeTest::autoStartIsAwaitedNeverForced()
{
	QFETCH(bool, goesLive);
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	api_->addStream({u"s1"_s, u"auto-key"_s});
	FakeYouTube::Broadcast broadcast{u"broadcast01"_s, u"ready"_s, u"s1"_s};
	// Auto-start is on for the only broadcast.
	broadcast.autoStart = true;
	api_->addBroadcast(broadcast);
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// Three 3000 ms rechecks have fired and nothing is in flight.
	QVERIFY(drive([&] { return clock_.firedDelays.count(3000) == 3 && !runtime().requestInFlight; }));
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube Auto-start is enabled - waiting for live"_s);
	// The Auto-start wait started at a recorded fake time before now.
	const qint64 waitingSince = runtime().autoStartWaitSinceMs;
	QVERIFY(waitingSince > 0 && waitingSince < clock_.nowMs);
	if (goesLive) {
		// YouTube takes the broadcast live by itself.
		api_->setLifeCycle(u"broadcast01"_s, u"live"_s);
	}
	// Up to 120 timers, enough for the whole Auto-start wait.
	QVERIFY(drive([&] { return status(u"yt"_s).phase == 7 || status(u"yt"_s).phase == 8; }, 120));

	// The broadcast is YouTube's to switch: never a transition, however long the wait.
	QVERIFY(transitionsRequested(*api_).isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	if (goesLive) {
		QCOMPARE(status(u"yt"_s).phase, 7);
		// Going live clears the Auto-start wait.
		QCOMPARE(runtime().autoStartWaitSinceMs, qint64(0));
		return;
	}
	QCOMPARE(status(u"yt"_s).phase, 8);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube Auto-start is still pending - check YouTube Studio"_s);
	// The check gave up after more than 300000 ms of waiting and no later than 303000 ms, one 3000
	// ms recheck past the limit at most.
	QVERIFY(clock_.nowMs - waitingSince > 300000);
	QVERIFY(clock_.nowMs - waitingSince <= 303000);
	QCOMPARE(clock_.pendingDelays(), QList<int>{kGoLiveWatchMs}); // no re-check, only the watch for a late go-live
	QVERIFY2(rtmp.waitForStream(u"auto-key"_s, kWaitMs), qPrintable(rtmp.error()));
}

void OutputManagerYouTubeTest::refusedTransitionsEndTheStartButNotTheStream_data()
{
	QTest::addColumn<FakeReply>("reply");
	QTest::addColumn<int>("times");       // the reply comes this often in a row
	QTest::addColumn<QString>("failure"); // empty: the broadcast goes live after a retry
	QTest::addColumn<int>("requests");    // transitions to testing asked for

	// A 400 refusal is final after one request.
	QTest::newRow("refused")
		<< FakeYouTube::apiError(400, u"Bad transition"_s, {u"invalidTransition"_s}) << 1
		<< u"YouTube broadcast testing failed: HTTP 400: Bad transition (invalidTransition) [invalidTransition]"_s
		<< 1;
	// A single 503 is retried after 1000 ms and the broadcast then goes live.
	QTest::newRow("busy once") << FakeReply::text(503, "busy") << 1 << QString() << 2;
	// The lookups before it pass every time; the transition's own five retries still run out.
	QTest::newRow("busy every time") << FakeReply::text(503, "busy") << 7
					 << u"YouTube broadcast testing failed: HTTP 503: busy"_s << 6;
}

void OutputManagerYouTubeTest::refusedTransitionsEndTheStartButNotTheStream()
{
	QFETCH(FakeReply, reply);
	QFETCH(int, times);
	QFETCH(QString, failure);
	QFETCH(int, requests);
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	for (int i = 0; i < times; ++i) {
		// The transition failures are served in order, ahead of the fake's normal answer.
		api_->failNext(u"liveBroadcasts/transition"_s, reply);
	}
	api_->addStream({u"s1"_s, u"refused-key"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= 7; }));

	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY2(rtmp.waitForStream(u"refused-key"_s, kWaitMs), qPrintable(rtmp.error()));
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	// Only testing transitions are counted.
	QCOMPARE(transitionsRequested(*api_).count(u"broadcast01:testing"_s), requests);
	if (failure.isEmpty()) {
		QCOMPARE(status(u"yt"_s).phase, 7);
		// The retry of a 503 waited 1000 ms.
		QVERIFY(clock_.firedDelays.contains(1000));
		QVERIFY(logContains(LogLevel::Warning,
				    u"YouTube yt: YouTube broadcast transition request will retry in "
				    u"1000 ms (HTTP 503, retry 1/5)."_s));
		return;
	}
	QCOMPARE(status(u"yt"_s).phase, 13);
	QCOMPARE(status(u"yt"_s).detail, failure);
	// Only testing was asked for; the start never asked for live.
	QCOMPARE(transitionsRequested(*api_), QStringList(requests, u"broadcast01:testing"_s));
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube RTMP is connected. YouTube API start needs attention."_s);
	// The log gives the HTTP status from the row's reply.
	QVERIFY(logContains(LogLevel::Warning, u"YouTube yt: YouTube transition to testing failed for broadcast "
					       u"...cast01 (HTTP %1)."_s.arg(reply.status)));
	// Nothing is in flight after the start gave up.
	QVERIFY(!runtime().requestInFlight);
	QCOMPARE(clock_.pendingDelays(), QList<int>{kGoLiveWatchMs}); // no retry, only the watch for a late go-live
}

void OutputManagerYouTubeTest::aSplitKeepsTheOutputAndNumbersTheNextPart()
{
	FakeWebServer viewer;
	QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
	// The viewer accepts each live notification.
	viewer.route("POST", u"/api/integrations/obs/v2/youtube-live-start"_s, FakeReply::text(200, "{}"));
	OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(), viewer.url());
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// Due one interval after the broadcast's own start, ten minutes ago.
	QCOMPARE(clock_.pendingDelays(), QList<int>{41400000 - 600000});
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube archive rotation armed for broadcast ...ast001 in 680 minute(s)."_s));
	// The first live broadcast was notified once.
	QVERIFY(waitUntil([&] { return notifiedBroadcasts(viewer).size() == 1; }, kWaitMs));
	const quint64 session = runtime().session;
	const obs_output_t *output = runtime().output.Get();
	// The fake time at which the rotation timer will fire.
	const qint64 splitAtMs = clock_.nowMs + 41400000 - 600000;
	// Part 2's live start time is set 60000 ms before the split time.
	api_->setLiveStartTime(isoTime(splitAtMs - 60000));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(split());

	// One output session throughout: the same runtime and output, and the RTMP server never lost the publisher.
	QCOMPARE(runtime().session, session);
	QCOMPARE(runtime().output.Get(), output);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
	// One publish and no publish_done: the publisher never disconnected.
	QCOMPARE(api_->publishNotifications(u"publish"_s, u"rotation-key"_s), 1);
	QCOMPARE(api_->publishNotifications(u"publish_done"_s, u"rotation-key"_s), 0);

	// Part 2 was made from the live broadcast, bound to its stream, and took over once the first was complete.
	const QList<FakeRequest> inserts = api_->requests(u"liveBroadcasts"_s, "POST");
	QCOMPARE(inserts.size(), 1);
	const QJsonObject body = QJsonDocument::fromJson(inserts[0].body).object();
	QCOMPARE(body.value(u"snippet"_s).toObject().value(u"title"_s).toString(), u"Morning show (Part 2)"_s);
	// Part 2 is scheduled 5000 ms after the split time.
	QCOMPARE(body.value(u"snippet"_s).toObject().value(u"scheduledStartTime"_s).toString(),
		 isoTime(splitAtMs + 5000));
	QCOMPARE(inserts[0].header("Authorization"), QByteArray("Bearer access-2")); // the old one had run out
	QCOMPARE(api_->requests(u"liveBroadcasts/bind"_s).first().query.queryItemValue(u"streamId"_s), u"s1"_s);
	// The current broadcast is completed first, then part 2 goes live; no testing transition.
	QCOMPARE(transitionsRequested(*api_), (QStringList{u"livecast001:complete"_s, u"newcast0001:live"_s}));
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
	QCOMPARE(status(u"yt"_s).phase, 7);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube archive switched successfully; RTMP stayed connected."_s);
	QVERIFY(!runtime().requestInFlight);
	QVERIFY(waitUntil([&] { return notifiedBroadcasts(viewer).size() == 2; }, kWaitMs));
	// Both broadcasts were notified, in order.
	QCOMPARE(notifiedBroadcasts(viewer), (QStringList{u"livecast001"_s, u"newcast0001"_s}));

	// Part 3 is due one interval after part 2's own start.
	QCOMPARE(runtime().rotationPart, 3);
	QCOMPARE(runtime().liveBroadcastId, u"newcast0001"_s);
	// 41400000 − 60000 = 41340000 ms, which the log below gives as 689 minutes.
	QCOMPARE(clock_.pendingDelays(), QList<int>{41400000 - 60000});
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube archive rotation armed for broadcast ...st0001 in 689 minute(s)."_s));
}

void OutputManagerYouTubeTest::aSplitRenewsATokenThatCouldRunOut_data()
{
	QTest::addColumn<qint64>("leftMs");
	QTest::addColumn<int>("grants");

	// With 9 minutes left at the split time, the token is renewed.
	QTest::newRow("9 minutes left") << qint64(9 * 60000) << 1;
	// With 11 minutes left it is kept.
	QTest::newRow("11 minutes left") << qint64(11 * 60000) << 0;
}

void OutputManagerYouTubeTest::aSplitRenewsATokenThatCouldRunOut()
{
	QFETCH(qint64, leftMs);
	QFETCH(int, grants);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	const int before = token_->refreshGrants();
	// The expiry is set relative to the rotation timer's due time, not the current time.
	runtime().accessTokenExpiresAtMs = clock_.timers.front().dueMs + leftMs;

	QVERIFY(split());

	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(token_->refreshGrants() - before, grants);
	// The insert uses access-N, where N counts grants: one grant before plus a renewal gives
	// access-2.
	QCOMPARE(api_->requests(u"liveBroadcasts"_s, "POST").first().header("Authorization"),
		 "Bearer access-" + QByteArray::number(before + grants));
}

void OutputManagerYouTubeTest::failuresBeforeCompletionRetryOrStop_data()
{
	QTest::addColumn<QString>("resource"); // "token": Google's token endpoint
	QTest::addColumn<FakeReply>("reply");
	QTest::addColumn<QString>("failure");
	QTest::addColumn<int>("retryMs"); // 0: splitting stops
	QTest::addColumn<int>("deleted");

	// Retry delays: 300000 ms is five minutes, 1800000 ms thirty minutes, as the phase texts say.
	const int soon = 300000;
	const int afterQuota = 1800000;
	const FakeReply quota = FakeYouTube::apiError(403, u"Quota"_s, {u"quotaExceeded"_s});
	// A failed bind is retried after five minutes, and the unbound part 2 is deleted.
	QTest::newRow("bind fails") << u"liveBroadcasts/bind"_s << FakeReply::text(503, "busy")
				    << u"next broadcast binding failed: HTTP 503: busy"_s << soon << 1;
	QTest::newRow("bind names another stream")
		<< u"liveBroadcasts/bind"_s
		<< FakeReply::json(
			   200, QJsonDocument(FakeYouTube::broadcastResource({u"newcast0001"_s, u"ready"_s, u"s9"_s})))
		<< u"the next broadcast binding could not be confirmed."_s << soon << 1;
	QTest::newRow("bind reply without body")
		<< u"liveBroadcasts/bind"_s << FakeReply::text(200, QByteArray())
		<< u"the next broadcast binding could not be confirmed."_s << soon << 1;
	// The quota comes back with the next quota day: the split waits for it instead of giving up.
	QTest::newRow("creation out of quota") << u"POST liveBroadcasts"_s << quota
					       << u"next broadcast creation failed: YouTube API quota exceeded."_s
					       << afterQuota << 0;
	// A quota error on completion waits 30 minutes, and part 2 is deleted.
	QTest::newRow("completion out of quota") << u"liveBroadcasts/transition"_s << quota
						 << u"current broadcast completion failed: YouTube API quota exceeded."_s
						 << afterQuota << 1;
	// A 403 forbidden bind stops the splitting.
	QTest::newRow("bind not permitted")
		<< u"liveBroadcasts/bind"_s << FakeYouTube::apiError(403, u"Forbidden"_s, {u"forbidden"_s})
		<< u"next broadcast binding failed: HTTP 403: Forbidden (forbidden) [forbidden]"_s << 0 << 1;
	QTest::newRow("completion refused")
		<< u"liveBroadcasts/transition"_s
		<< FakeYouTube::apiError(400, u"Bad request"_s, {u"invalidTransition"_s})
		<< u"current broadcast completion failed: HTTP 400: Bad request (invalidTransition) [invalidTransition]"_s
		<< 0 << 1;
	// A revoked login stops the splitting before any broadcast is created.
	QTest::newRow("login revoked") << u"token"_s << FakeGoogleToken::invalidGrant()
				       << u"access-token refresh failed: HTTP 400: invalid_grant"_s << 0 << 0;
}

void OutputManagerYouTubeTest::failuresBeforeCompletionRetryOrStop()
{
	QFETCH(QString, resource);
	QFETCH(FakeReply, reply);
	QFETCH(QString, failure);
	QFETCH(int, retryMs);
	QFETCH(int, deleted);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// A token failure is queued at the token endpoint; the others at the API.
	if (resource == u"token") {
		token_->enqueue(reply);
	} else {
		api_->failNext(resource, reply);
	}
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(split());

	// The current broadcast was never touched and stays live; an unused part 2 is gone again.
	const QString text = u"YouTube archive rotation failed: "_s + failure;
	QVERIFY2(target(u"yt"_s).statusMessage.startsWith(text), qPrintable(target(u"yt"_s).statusMessage));
	QVERIFY(status(u"yt"_s).detail.startsWith(text));
	// Completion was asked for only in the rows that fail on the transition.
	QCOMPARE(transitionsRequested(*api_).count(u"livecast001:complete"_s),
		 resource == u"liveBroadcasts/transition" ? 1 : 0);
	// The current broadcast stayed live in every row.
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
	QCOMPARE(api_->requests(u"liveBroadcasts"_s, "DELETE").size(), deleted);
	// Part 2 is absent in every row: either deleted or never created.
	QVERIFY(api_->broadcast(u"newcast0001"_s).isEmpty());
	// Nothing is left in flight after the failure.
	QVERIFY(!runtime().requestInFlight);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	// A retryMs of 0 marks the rows where splitting stops.
	if (retryMs == 0) {
		// Asking again could only fail again: the splitting stops, the stream goes on.
		QCOMPARE(status(u"yt"_s).phase, 13);
		QCOMPARE(status(u"yt"_s).phaseText,
			 u"YouTube archive splitting stopped - the current broadcast stays live"_s);
		QCOMPARE(
			messages.last().value(0).toString(),
			u"YouTube yt: Archive splitting stopped; the current YouTube broadcast remains live. Check the "
			u"YouTube login and API quota."_s);
		QVERIFY(clock_.timers.empty());
		QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
		return;
	}
	// A split that will be retried keeps phase 7.
	QCOMPARE(status(u"yt"_s).phase, 7);
	if (retryMs == 300000) {
		QCOMPARE(status(u"yt"_s).phaseText, u"YouTube Live - archive split will retry in 5 minutes"_s);
	} else {
		QCOMPARE(status(u"yt"_s).phaseText,
			 u"YouTube Live - archive split waits for the API quota - retry in 30 minutes"_s);
		QCOMPARE(messages.last().value(0).toString(),
			 u"YouTube yt: The YouTube API quota is used up; the current YouTube broadcast remains live. "
			 u"Archive splitting retries in 30 minutes."_s);
	}
	// The only pending timer is the retry at the row's delay.
	QCOMPARE(clock_.pendingDelays(), QList<int>{retryMs});
	QVERIFY(logContains(LogLevel::Warning, u"YouTube yt: "_s + text));

	// Later the split runs again from the start, with the same part number, and succeeds.
	QVERIFY(split());
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	const QList<FakeRequest> inserts = api_->requests(u"liveBroadcasts"_s, "POST");
	// Two inserts, both named "Part 2": a failed split does not advance the number.
	QCOMPARE(inserts.size(), 2);
	for (const FakeRequest &insert : inserts) {
		QCOMPARE(QJsonDocument::fromJson(insert.body).object()["snippet"_L1]["title"_L1].toString(),
			 u"Morning show (Part 2)"_s);
	}
	// A refused insert made no broadcast, so the second one is the first made.
	const QString next = resource == u"POST liveBroadcasts" ? u"newcast0001"_s : u"newcast0002"_s;
	QCOMPARE(lifeCycleOf(*api_, next), u"live"_s);
	// After part 2, the next part will be part 3.
	QCOMPARE(runtime().rotationPart, 3);
}

void OutputManagerYouTubeTest::unauthorizedDuringASplitRenewsTheToken_data()
{
	QTest::addColumn<QString>("resource");
	QTest::addColumn<QString>("broadcastStatus");
	QTest::addColumn<int>("refusals");

	// The first insert gets a 401.
	QTest::newRow("creation") << u"POST liveBroadcasts"_s << QString() << 1;
	QTest::newRow("binding") << u"liveBroadcasts/bind"_s << QString() << 1;
	// The third argument limits the refusal to transitions with that broadcastStatus.
	QTest::newRow("completion") << u"liveBroadcasts/transition"_s << u"complete"_s << 1;
	// The GET listing after the completion gets a 401.
	QTest::newRow("poll after the completion") << u"liveBroadcasts"_s << QString() << 1;
	QTest::newRow("start of the next part") << u"liveBroadcasts/transition"_s << u"live"_s << 1;
	// Two 401s on the insert: the renewed token is refused too.
	QTest::newRow("creation, twice") << u"POST liveBroadcasts"_s << QString() << 2;
}

void OutputManagerYouTubeTest::unauthorizedDuringASplitRenewsTheToken()
{
	QFETCH(QString, resource);
	QFETCH(QString, broadcastStatus);
	QFETCH(int, refusals);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// The session's token would last the split; YouTube refuses it all the same.
	runtime().accessTokenExpiresAtMs = std::numeric_limits<qint64>::max();
	const int before = token_->refreshGrants();
	for (int i = 0; i < refusals; ++i) {
		api_->failNext(resource, FakeYouTube::apiError(401, u"Invalid Credentials"_s, {u"authError"_s}),
			       broadcastStatus);
	}

	QVERIFY(split());

	// Exactly one renewal, even when the fresh token is refused as well.
	QCOMPARE(token_->refreshGrants() - before, 1);
	QVERIFY(logContains(LogLevel::Warning, u"YouTube yt: YouTube refused the access token during the archive "
					       u"split; refreshing it and trying again."_s));
	if (refusals > 1) {
		// A fresh token refused as well is no passing trouble.
		QCOMPARE(status(u"yt"_s).phase, 13);
		QVERIFY(clock_.timers.empty());
		QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
		return;
	}
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
	const QList<FakeRequest> transitions = api_->requests(u"liveBroadcasts/transition"_s);
	// The last transition used the renewed token.
	QCOMPARE(transitions.last().header("Authorization"), "Bearer access-" + QByteArray::number(before + 1));
	// No broadcast was deleted: the 401 was recovered from.
	QVERIFY(api_->requests(u"liveBroadcasts"_s, "DELETE").isEmpty());
}

void OutputManagerYouTubeTest::anUnansweredCompletionIsConfirmed_data()
{
	QTest::addColumn<bool>("completed");
	QTest::addColumn<int>("polls");

	// YouTube completed the broadcast but answered 503: the poll finds it complete and the split goes on.
	QTest::newRow("completed all the same") << true << 1;
	// It did not: the broadcast stays live through the confirm budget, so part 2 is dropped and the split
	// tried again later.
	QTest::newRow("not completed") << false << 30;
}

void OutputManagerYouTubeTest::anUnansweredCompletionIsConfirmed()
{
	QFETCH(bool, completed);
	QFETCH(int, polls);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	const FakeReply busy = FakeReply::text(503, "busy");
	if (completed) {
		// The transition takes effect, but the reply is still a 503.
		api_->failNextAfterEffect(u"liveBroadcasts/transition"_s, busy, u"complete"_s);
	} else {
		// Refused without effect.
		api_->failNext(u"liveBroadcasts/transition"_s, busy, u"complete"_s);
	}
	QStringList phaseTexts;
	const QObject scope;
	connect(manager_, &OutputManager::targetRuntimeChanged, &scope,
		[&] { phaseTexts.append(status(u"yt"_s).phaseText); });

	QVERIFY(split());

	QVERIFY(phaseTexts.contains(u"Confirming the archive change before retrying"_s));
	// One confirming poll finds it complete; otherwise 30 polls of 2000 ms are spent.
	QCOMPARE(clock_.firedDelays.count(2000), polls);
	if (completed) {
		QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
		QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
		return;
	}
	QCOMPARE(target(u"yt"_s).statusMessage,
		 u"YouTube archive rotation failed: the current broadcast did not finish in time."_s);
	// The split is retried in five minutes.
	QCOMPARE(clock_.pendingDelays(), QList<int>{300000});
	// The unused part 2 was deleted.
	QVERIFY(api_->broadcast(u"newcast0001"_s).isEmpty());
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
	// The retry creates a new part 2, "newcast0002", and completes.
	QVERIFY(split());
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"newcast0002"_s), u"live"_s);
}

void OutputManagerYouTubeTest::aNextPartThatDoesNotGoLiveNeedsAttention_data()
{
	QTest::addColumn<bool>("stalled");
	QTest::addColumn<int>("refusals");
	QTest::addColumn<QString>("failure"); // empty: the split completes

	// The next broadcast never goes live; the split needs attention.
	QTest::newRow("never goes live") << true << 0 << u"the next broadcast did not become live."_s;
	// 29 refusals leave the 30th try of the budget, which succeeds.
	QTest::newRow("refused 29 times") << false << 29 << QString();
	// 30 refusals use up the budget.
	QTest::newRow("refused 30 times")
		<< false << 30
		<< u"next broadcast start failed: HTTP 403: Not yet (invalidTransition) [invalidTransition]"_s;
}

void OutputManagerYouTubeTest::aNextPartThatDoesNotGoLiveNeedsAttention()
{
	QFETCH(bool, stalled);
	QFETCH(int, refusals);
	QFETCH(QString, failure);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	if (stalled) {
		// Transitions to live are accepted but never take effect.
		api_->stallTransitionsTo(u"live"_s);
	}
	for (int i = 0; i < refusals; ++i) {
		api_->failNext(u"liveBroadcasts/transition"_s,
			       FakeYouTube::apiError(403, u"Not yet"_s, {u"invalidTransition"_s}), u"live"_s);
	}
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(split());

	// The first broadcast was completed in every row.
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	// Every refusal or unfinished poll but the last of the budget of 30 waits 2 seconds.
	QCOMPARE(clock_.firedDelays.count(2000), 29);
	if (failure.isEmpty()) {
		QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
		return;
	}
	// The archive is closed and its successor unconfirmed: no blind retry, the user is asked to look.
	QCOMPARE(status(u"yt"_s).phase, 13);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube archive change needs attention"_s);
	QCOMPARE(target(u"yt"_s).statusMessage, u"YouTube archive rotation failed: "_s + failure);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: The current archive may be closed, but the next frame could not be confirmed. Check "
		 u"YouTube Studio."_s);
	// No timer is left: the split is not retried.
	QVERIFY(clock_.timers.empty());
	QVERIFY(!runtime().requestInFlight);
	// Part 2 is not deleted.
	QVERIFY(api_->requests(u"liveBroadcasts"_s, "DELETE").isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
}

void OutputManagerYouTubeTest::aStopDuringASplitEndsItQuietly()
{
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// The bind stalls, so the split stays in flight.
	api_->failNext(u"liveBroadcasts/bind"_s, FakeReply::stalled());
	// Fires the rotation timer to start the split.
	QVERIFY(clock_.fireNext());
	// The stop must come while the bind is pending.
	QVERIFY(waitUntil([&] { return api_->requests(u"liveBroadcasts/bind"_s).size() == 1; }, kWaitMs));

	manager_->stopTarget(u"yt"_s);
	// Waits until the target's resources are released.
	QVERIFY(streaming_->waitForReleased(u"yt"_s));
	// Baseline of API requests before the remaining timers fire.
	const qsizetype requests = apiServer_->requestCount();
	// Fires every remaining timer; none may cause a request.
	while (clock_.fireNext()) {
	}

	// Nothing more is asked of YouTube and nothing is reported; part 2 is left as it was.
	QVERIFY(!waitUntil([&] { return apiServer_->requestCount() > requests; }, 500));
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
	// Part 2 exists, unbound and left as it was.
	QVERIFY(!api_->broadcast(u"newcast0001"_s).isEmpty());
	QVERIFY(!logContains(LogLevel::Warning, u"YouTube yt: YouTube archive rotation failed"_s));
}

void OutputManagerYouTubeTest::aReconnectLooksAtTheLiveBroadcastOnce_data()
{
	QTest::addColumn<bool>("splitting"); // archive-rotation mode
	QTest::addColumn<QString>("answer");  // the live broadcast's life cycle after the reconnect; empty: deleted
	QTest::addColumn<QString>("phaseText");

	const bool single = false;
	const bool rotating = true;
	const QString ended = u"YouTube ended the broadcast while the stream reconnected"_s;
	// Still live: one look and no change.
	QTest::newRow("still live") << single << u"live"_s << u"YouTube broadcast is live"_s;
	QTest::newRow("still live, splitting") << rotating << u"live"_s << u"YouTube broadcast is live"_s;
	// Completed in single mode: the start ends with the ended text.
	QTest::newRow("completed") << single << u"complete"_s << ended;
	QTest::newRow("deleted") << single << QString() << ended;
	// In splitting mode the next part takes over at once.
	QTest::newRow("completed, splitting")
		<< rotating << u"complete"_s << u"YouTube broadcast is live - archive split complete"_s;
	QTest::newRow("deleted, splitting")
		<< rotating << QString() << u"YouTube broadcast is live - archive split complete"_s;
}

void OutputManagerYouTubeTest::aReconnectLooksAtTheLiveBroadcastOnce()
{
	QFETCH(bool, splitting);
	QFETCH(QString, answer);
	QFETCH(QString, phaseText);
	RtmpServer rtmp;
	QVERIFY(startLive(rtmp, splitting ? YouTubeBroadcastMode::ArchiveRotation : YouTubeBroadcastMode::Normal));
	// Baselines of transitions and GET listings before the reconnect.
	const QStringList transitionsBefore = transitionsRequested(*api_);
	const qsizetype listsBefore = api_->requests(u"liveBroadcasts"_s, "GET").size();
	if (answer.isEmpty()) {
		// The live broadcast is deleted.
		api_->removeBroadcast(u"livecast001"_s);
	} else {
		// The live broadcast is given the row's life cycle.
		api_->setLifeCycle(u"livecast001"_s, answer);
	}
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	reconnect();
	// Runs until the row's phase text shows and nothing is in flight.
	QVERIFY(drive([&] { return status(u"yt"_s).phaseText == phaseText && !runtime().requestInFlight; }));

	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
	// The listings made after the reconnect.
	const QList<FakeRequest> lists = api_->requests(u"liveBroadcasts"_s, "GET").mid(listsBefore);
	QVERIFY(!lists.isEmpty());
	// The first of them looks up the live broadcast by id.
	QCOMPARE(lists.first().query.queryItemValue(u"id"_s), u"livecast001"_s);
	if (answer == u"live") {
		// One look, and nothing asked of YouTube to change.
		QCOMPARE(lists.size(), 1);
		QCOMPARE(status(u"yt"_s).phase, 7);
		QCOMPARE(transitionsRequested(*api_), transitionsBefore);
		QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
		return;
	}
	if (!splitting) {
		// In single mode the start ends in phase 13.
		QCOMPARE(status(u"yt"_s).phase, 13);
		// The status message is the phase text with a period.
		QCOMPARE(target(u"yt"_s).statusMessage, phaseText + u'.');
		QCOMPARE(messages.last().value(0).toString(),
			 u"YouTube yt: %1. Stop and start the target to go live on a new broadcast."_s.arg(phaseText));
		QCOMPARE(transitionsRequested(*api_), transitionsBefore);
		QVERIFY(api_->requests(u"liveBroadcasts"_s, "POST").isEmpty());
		return;
	}
	// The next part took over at once on the same stream; there was nothing left to complete.
	QCOMPARE(transitionsRequested(*api_), transitionsBefore + QStringList{u"newcast0001:live"_s});
	// Part 2 was bound to the same stream s1.
	QCOMPARE(api_->requests(u"liveBroadcasts/bind"_s).first().query.queryItemValue(u"streamId"_s), u"s1"_s);
	QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
	QCOMPARE(runtime().liveBroadcastId, u"newcast0001"_s);
	// Part 2 took over, so the next part is part 3.
	QCOMPARE(runtime().rotationPart, 3);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
}

void OutputManagerYouTubeTest::aLateGoLiveAfterTheStartGaveUpIsNoticed_data()
{
	QTest::addColumn<bool>("autoStart");
	QTest::addColumn<int>("phase"); // where the start gave up

	// The live transition is refused; the start gives up in phase 13.
	QTest::newRow("transition refused") << false << 13;
	// Auto-start never comes; the start gives up in phase 8.
	QTest::newRow("Auto-start never came") << true << 8;
}

void OutputManagerYouTubeTest::aLateGoLiveAfterTheStartGaveUpIsNoticed()
{
	QFETCH(bool, autoStart);
	QFETCH(int, phase);
	FakeWebServer viewer;
	QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
	viewer.route("POST", u"/api/integrations/obs/v2/youtube-live-start"_s, FakeReply::text(200, "{}"));
	OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(), viewer.url());
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	api_->addStream({u"s1"_s, u"late-key"_s});
	FakeYouTube::Broadcast broadcast{u"broadcast01"_s, u"ready"_s, u"s1"_s};
	broadcast.autoStart = autoStart;
	api_->addBroadcast(broadcast);
	// The first transition is refused with a 400.
	api_->failNext(u"liveBroadcasts/transition"_s,
		       FakeYouTube::apiError(400, u"Bad transition"_s, {u"invalidTransition"_s}));
	OutputTarget rotating = youtubeTarget(u"yt"_s, rtmp.serverUrl());
	// Archive-rotation mode, so going live later must arm a rotation.
	rotating.youtubeBroadcastMode = YouTubeBroadcastMode::ArchiveRotation;
	add(rotating);
	QVERIFY(manager_->startTarget(u"yt"_s));
	// Up to 120 timers, enough for the Auto-start wait.
	QVERIFY(drive([&] { return status(u"yt"_s).phase == phase && !runtime().requestInFlight; }, 120));
	// The single pending timer is the watch for a late go-live.
	QVERIFY(clock_.timers.size() == 1);
	const QStringList transitions = transitionsRequested(*api_);

	// Ten minutes of one lookup a minute, while the broadcast is not live.
	const qsizetype listsBefore = api_->requests(u"liveBroadcasts"_s, "GET").size();
	// Each minute one watch fires and one lookup follows, while the broadcast is not live.
	for (int minute = 0; minute < 10; ++minute) {
		QCOMPARE(clock_.pendingDelays(), QList<int>{kGoLiveWatchMs});
		QVERIFY(clock_.fireNext());
		QVERIFY(settled(u"yt"_s));
	}
	const QList<FakeRequest> lookups = api_->requests(u"liveBroadcasts"_s, "GET").mid(listsBefore);
	// Ten lookups, each by the broadcast's id.
	QCOMPARE(lookups.size(), 10);
	QCOMPARE(lookups.first().query.queryItemValue(u"id"_s), u"broadcast01"_s);
	QCOMPARE(status(u"yt"_s).phase, phase);

	// Then it goes live in YouTube Studio, or by its late Auto-start.
	const qint64 liveAtMs = clock_.nowMs + kGoLiveWatchMs;
	api_->setLiveStartTime(isoTime(liveAtMs));
	api_->setLifeCycle(u"broadcast01"_s, u"live"_s);
	// The watch fires and finds the broadcast live.
	QVERIFY(clock_.fireNext());
	QVERIFY(settled(u"yt"_s));

	QCOMPARE(status(u"yt"_s).phase, 7);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live"_s);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	// No transition was asked for.
	QCOMPARE(transitionsRequested(*api_), transitions);
	QVERIFY(waitUntil([&] { return !notifiedBroadcasts(viewer).isEmpty(); }, kWaitMs));
	QCOMPARE(notifiedBroadcasts(viewer), QStringList{u"broadcast01"_s});
	// The rotation counts from the broadcast's own start; the watch is over.
	QCOMPARE(clock_.pendingDelays(), QList<int>{41400000 - int(clock_.nowMs - liveAtMs)});
	// No second notification within 300 ms.
	QVERIFY(!waitUntil([&] { return notifiedBroadcasts(viewer).size() > 1; }, 300));
}

void OutputManagerYouTubeTest::withoutAUsableBroadcastNoVideoIsSent_data()
{
	QTest::addColumn<QList<FakeYouTube::Broadcast>>("broadcasts"); // all on stream "s1"
	QTest::addColumn<bool>("reusable");                           // stream "s1"
	QTest::addColumn<QByteArray>("viewerReply");                   // empty: no comment viewer
	QTest::addColumn<QString>("failure");

	FakeYouTube::Broadcast completed{u"broadcast01"_s, u"complete"_s, u"s1"_s};
	FakeYouTube::Broadcast autoStarting{u"broadcast01"_s, u"ready"_s, u"s1"_s};
	autoStarting.autoStart = true;
	const FakeYouTube::Broadcast prepared{u"broadcast02"_s, u"ready"_s, u"s1"_s};
	// An empty API: the lookup finds nothing.
	QTest::newRow("no broadcasts at all") << QList<FakeYouTube::Broadcast>() << true << QByteArray() << kNothingFound;
	// A completed broadcast whose stream is not reusable.
	QTest::newRow("only completed ones, none reusable")
		<< QList<FakeYouTube::Broadcast>{completed} << false << QByteArray()
		<< u"YouTube broadcast lookup found no reusable completed broadcast matching this target's stream key."_s;
	// YouTube would switch the other one live on this video.
	QTest::newRow("the viewer's broadcast beside one with Auto-start")
		<< QList<FakeYouTube::Broadcast>{autoStarting, prepared} << true
		<< QByteArray(R"({"ok": true, "broadcastId": "broadcast02"})")
		<< u"YouTube broadcast start blocked: another broadcast using this stream key has Auto-start enabled. "
		   u"Disable Auto-start on the other broadcast, then retry."_s;
}

void OutputManagerYouTubeTest::withoutAUsableBroadcastNoVideoIsSent()
{
	QFETCH(QList<FakeYouTube::Broadcast>, broadcasts);
	QFETCH(bool, reusable);
	QFETCH(QByteArray, viewerReply);
	QFETCH(QString, failure);
	FakeWebServer viewer;
	// The viewer is only set up when the row supplies a reply.
	if (!viewerReply.isEmpty()) {
		QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
		viewer.route("GET", youtubeBroadcastSelectionUrl(viewer.url()).path(), FakeReply::text(200, viewerReply));
		OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(),
							     viewer.url());
	}
	FakeYouTube::Stream stream{u"s1"_s, u"key-one"_s};
	// Marks whether stream s1 may be reused.
	stream.reusable = reusable;
	api_->addStream(stream);
	for (const FakeYouTube::Broadcast &broadcast : broadcasts) {
		api_->addBroadcast(broadcast);
	}
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
	QCOMPARE(status(u"yt"_s).phase, 13);
	QCOMPARE(status(u"yt"_s).stateText, u"YouTube start blocked before RTMP"_s);
	// No RTMP output was started.
	QCOMPARE(logCount(u"starting RTMP output"_s), 0);
	// No broadcast was created.
	QVERIFY(api_->requests(u"liveBroadcasts"_s, "POST").isEmpty());
}

// QTEST_MAIN supplies main() and runs every private slot; the .moc include below provides the
// meta-object code that Q_OBJECT in this .cpp file needs for those slots to be found.
QTEST_MAIN(OutputManagerYouTubeTest)
#include "tst_OutputManagerYouTube.moc"
