// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/YouTubeEngineTest.hpp>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

// The YouTube start of a target that logs in with YouTube, up to the broadcast it streams to: the token, the lookup
// with its retries, the choice of the comment viewer or the user, and the limits of the start check. Against fakes
// of Google's token endpoint, the Data API and the comment viewer, with a real output.
class OutputManagerYouTubeStartTest : public QObject, private YouTubeEngineTest {
	Q_OBJECT

private Q_SLOTS:
	// The host is started once for the class and stopped after its last test, while begin and end
	// bracket each test function.
	void initTestCase() { startHost(); }
	void cleanupTestCase() { stopHost(); }
	void init() { begin(); }
	void cleanup() { end(); }

	void mainRoadTakesTheChosenBroadcastLive();
	void plainRtmpYouTubeTargetIsToldToStartInStudio();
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
	void retriesOfOneStepEndWhileEarlierStepsPass();
	void theUserChoosesAmongSeveralBroadcasts();
	void cancellingEndsOnlyAnOpenQuestion();
	void aReplyAfterTheStopChangesNothing();
	void commentViewerIsAskedOnceAndItsBroadcastPreferred_data();
	void commentViewerIsAskedOnceAndItsBroadcastPreferred();
	void liveNotificationFallsBackToTheRecheck_data();
	void liveNotificationFallsBackToTheRecheck();
	void startCheckStopsAtItsLimits_data();
	void startCheckStopsAtItsLimits();
	void aBroadcastInUseIsNotTakenBeforeRtmp_data();
	void aBroadcastInUseIsNotTakenBeforeRtmp();
};

// Main road with one ready broadcast: the preflight picks it before RTMP, sends video under the
// key of that broadcast's stream, and then asks for testing and live, in that order.
void OutputManagerYouTubeStartTest::mainRoadTakesTheChosenBroadcastLive()
{
	RtmpServer rtmp;
	// Publishes to this RTMP server are reported to the fake API through its hook URL.
	rtmp.setPublishHook(api_->publishHookUrl().toString());
	QVERIFY2(rtmp.start(), qPrintable(rtmp.error()));
	api_->addStream({u"stream-1"_s, u"yt-main-key"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"stream-1"_s});
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	// The phase changes inside startTarget itself, before any reply arrives, so the checking text
	// is visible at once.
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::CheckingBeforeRtmp);
	QCOMPARE(status(u"yt"_s).stateText, u"Checking YouTube broadcast before RTMP"_s);
	// drive runs events and fake timers until the condition holds; the >= also stops on phases
	// ordered after Live, such as NeedsAttention, so the exact phase is compared afterwards.
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= YouTubePhase::Live; }));

	// The video went to the broadcast's own stream, which was tested and then taken live.
	QVERIFY2(rtmp.waitForStream(u"yt-main-key"_s, kWaitMs), qPrintable(rtmp.error()));
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live"_s);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"broadcast01"_s);
	// The fake records each transition as id:status, and testing must come before live.
	QCOMPARE(transitionsRequested(*api_), (QStringList{u"broadcast01:testing"_s, u"broadcast01:live"_s}));
	QCOMPARE(lifeCycleOf(*api_, u"broadcast01"_s), u"live"_s);
	// The final notice uses the same "already live" wording whether the start took the broadcast
	// live or found it live.
	QCOMPARE(messages.last().value(0).toString(), u"YouTube yt: YouTube broadcast is already live."_s);
	const OutputRuntime *runtime = manager_->findRuntime(u"yt"_s);
	// Once live nothing is pending: the output runs, no request is in flight and the preflight
	// state is gone.
	QVERIFY(runtime && runtime->output && !youtubeSession().requestInFlight && !youtubeSession().preflight);
	// The override replaces the target's own key with the key of the stream bound to the chosen
	// broadcast.
	QCOMPARE(runtime->streamKeyOverride, u"yt-main-key"_s);

	// One token serves both checks; its form is in the fixed order with the refresh token encoded.
	const QList<FakeRequest> tokens = token_->requests();
	// A single refresh serves both the lookup before RTMP and the check after it; the info log
	// below records the reuse.
	QCOMPARE(tokens.size(), 1);
	// The form fields come in this fixed order, and the '/' and '+' of the refresh token are
	// percent-encoded, since a raw '+' would read as a space in a form body.
	QCOMPARE(tokens[0].body, QByteArray("grant_type=refresh_token&client_id=client-id&client_secret=client-secret"
					    "&refresh_token=refresh%2Ftoken%2B1"));
	QCOMPARE(tokens[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
	QVERIFY(logContains(LogLevel::Info, u"YouTube yt: Reusing the current YouTube access token for this output "
					    u"session."_s));
	// Each lookup lists upcoming broadcasts first and active ones second, so the listed statuses
	// come in pairs and their count stays even.
	QCOMPARE(broadcastStatusesListed(*api_).mid(0, 2), (QStringList{u"upcoming"_s, u"active"_s}));
	QCOMPARE(broadcastStatusesListed(*api_).size() % 2, 0);
	// Every Data API request to either resource carries the one access token.
	for (const QString &resource : {u"liveBroadcasts"_s, u"liveStreams"_s}) {
		for (const FakeRequest &request : api_->requests(resource)) {
			QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
		}
	}
	const FakeRequest firstList = api_->requests(u"liveBroadcasts"_s).first();
	// queryItems keeps order, so this pins both the values and their order in the first listing.
	const QList<QPair<QString, QString>> query = {{u"part"_s, u"id,snippet,contentDetails,status"_s},
						      {u"broadcastStatus"_s, u"upcoming"_s},
						      {u"broadcastType"_s, u"all"_s},
						      {u"maxResults"_s, u"50"_s}};
	QCOMPARE(firstList.query.queryItems(QUrl::FullyDecoded), query);
	// The stream status is looked up by the id of the stream the broadcast is bound to.
	QCOMPARE(api_->requests(u"liveStreams"_s).first().query.queryItemValue(u"id"_s), u"stream-1"_s);
	// Broadcast ids are logged as "..." and their last six characters: broadcast01 becomes
	// ...cast01.
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube preflight selected broadcast ...cast01; starting RTMP "
			    u"output."_s));
}

// A target with platformId YOUTUBE but a manual key has no login: it streams at once and is only
// told to start in Studio, without any token or API request.
void OutputManagerYouTubeStartTest::plainRtmpYouTubeTargetIsToldToStartInStudio()
{
	RtmpServer rtmp;
	QVERIFY2(rtmp.start(), qPrintable(rtmp.error()));
	OutputTarget plain = manualTarget(u"plain"_s, rtmp.serverUrl(), u"plain-key"_s);
	plain.platformId = u"YOUTUBE"_s;
	add(plain);

	QVERIFY(manager_->startTarget(u"plain"_s));
	QVERIFY(waitUntil([&] { return status(u"plain"_s).phase == YouTubePhase::StartInStudio; }, kWaitMs));
	QCOMPARE(status(u"plain"_s).phaseText, u"Start in YouTube Studio after RTMP signal is active"_s);
	// The target counts as Live although starting the broadcast is left to the user.
	QCOMPARE(target(u"plain"_s).status, TargetStatus::Live);
	QVERIFY(token_->requests().isEmpty());
	QVERIFY(apiServer_->requests().isEmpty());
}

// Rows cover a final refusal, a failure retried until the retries run out, and a 200 reply with no
// access_token. Only the 503 row is retried: five waits of 1000, 2000, 4000, 8000 and 8000 ms, the
// doubling capped at 8000, so all six queued replies are used.
void OutputManagerYouTubeStartTest::tokenFailuresEndTheStartBeforeVideo_data()
{
	QTest::addColumn<QList<FakeReply>>("replies");
	QTest::addColumn<QString>("failure");
	QTest::addColumn<QList<int>>("delays");

	QTest::newRow("revoked refresh token")
		<< QList<FakeReply>{FakeGoogleToken::invalidGrant()}
		<< u"YouTube token refresh failed: HTTP 400: invalid_grant: Token has been expired or revoked."_s
		<< QList<int>{};
	QTest::newRow("endpoint keeps failing") << QList<FakeReply>(6, FakeReply::text(503, "Service Unavailable"))
						<< u"YouTube token refresh failed: HTTP 503: Service Unavailable"_s
						<< QList<int>{1000, 2000, 4000, 8000, 8000};
	QTest::newRow("reply without token")
		<< QList<FakeReply>{FakeReply::json(200, QJsonDocument(QJsonObject{{u"expires_in"_s, 3600}}))}
		<< u"YouTube token refresh failed: access token missing."_s << QList<int>{};
}

// The queued replies answer the token requests in order.
void OutputManagerYouTubeStartTest::tokenFailuresEndTheStartBeforeVideo()
{
	QFETCH(QList<FakeReply>, replies);
	QFETCH(QString, failure);
	QFETCH(QList<int>, delays);
	for (const FakeReply &reply : replies) {
		token_->enqueue(reply);
	}
	add(youtube(u"yt"_s));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	// A failed start removes the runtime, which ends the drive.
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::LoginFailed);
	QCOMPARE(status(u"yt"_s).outputState, OutputState::Failed);
	QCOMPARE(status(u"yt"_s).stateText, u"YouTube start blocked before RTMP"_s);
	QCOMPARE(status(u"yt"_s).detail, failure);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube login could not be refreshed. Video was not sent."_s);
	// firedDelays lists the fake clock's timers that ran, in order; an empty list means no retry
	// was made.
	QCOMPARE(clock_.firedDelays, delays);
	// Each retry makes one more token request: no delays means one request, five delays mean six.
	QCOMPARE(token_->requests().size(), qsizetype(delays.size() + 1));
	// Without a token the start never reaches the Data API.
	QVERIFY(apiServer_->requests().isEmpty());
	QVERIFY(logContains(LogLevel::Warning, u"YouTube yt: %1"_s.arg(failure)));
}

// With one 401 the retry succeeds and the lookup finds nothing; with two, the second 401 becomes
// the failure.
void OutputManagerYouTubeStartTest::unauthorizedDropsTheTokenOnce_data()
{
	QTest::addColumn<int>("unauthorizedReplies");
	QTest::addColumn<QString>("failure");

	QTest::newRow("once") << 1 << kNothingFound;
	QTest::newRow("twice") << 2
			       << u"YouTube broadcast lookup failed: HTTP 401: Invalid Credentials (authError) "
				  u"[authError]"_s;
}

void OutputManagerYouTubeStartTest::unauthorizedDropsTheTokenOnce()
{
	QFETCH(int, unauthorizedReplies);
	QFETCH(QString, failure);
	// Each failNext queues one error reply ahead of the fake's normal answer for that resource.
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
	// One refresh at the start and one after the dropped token give access-1 and then access-2 on
	// the two listings.
	QCOMPARE(token_->requests().size(), 2);
	const QList<FakeRequest> lists = api_->requests(u"liveBroadcasts"_s);
	QCOMPARE(lists.first().header("Authorization"), QByteArray("Bearer access-1"));
	QCOMPARE(lists.last().header("Authorization"), QByteArray("Bearer access-2"));
}

// quotaExceeded, unlike rateLimitExceeded in passingFailuresAreRetriedUntilTheyPass, fails at
// once: no wait, one API request, and the QuotaExhausted phase with its own message.
void OutputManagerYouTubeStartTest::quotaIsNeverRetried()
{
	api_->failNext(u"liveBroadcasts"_s, FakeYouTube::apiError(403, u"Forbidden"_s, {u"quotaExceeded"_s}));
	add(youtube(u"yt"_s));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	QVERIFY(clock_.firedDelays.isEmpty());
	QCOMPARE(apiServer_->requests().size(), 1);
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::QuotaExhausted);
	QVERIFY(target(u"yt"_s).statusMessage.startsWith(
		u"YouTube broadcast lookup failed: YouTube API quota exceeded."_s));
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube API quota is exhausted. Video was not sent, so choose or start the broadcast in "
		 u"YouTube Studio."_s);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
}

// An older chain's retry timer must do nothing once a newer chain has begun for the same session.
void OutputManagerYouTubeStartTest::aRetryTimerOfAnOlderChainNeverFires()
{
	// The first listing answers 503, which schedules a retry; the second never answers, so the
	// newer chain stays in flight.
	api_->failNext(u"liveBroadcasts"_s, FakeReply::text(503, "busy"));
	api_->failNext(u"liveBroadcasts"_s, FakeReply::stalled());
	add(youtube(u"yt"_s));
	// connectYouTubeSession gives the target a session with no broadcast id and key "k" and
	// returns its id, which each start check must pass.
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"k"_s);
	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, 0);
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs));

	// A newer check (a reconnection, say) begins its own chain while the retry waits.
	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, 0);
	// The second listing, the stalled one, belongs to the newer chain.
	QVERIFY(waitUntil([&] { return api_->requests(u"liveBroadcasts"_s).size() == 2; }, kWaitMs));
	// fireNext runs the older chain's pending retry.
	QVERIFY(clock_.fireNext());

	// Still two start checks and no in-flight complaint: the stale timer does nothing at all, and
	// the newer request stays pending.
	QCOMPARE(logCount(u"YouTube API start check"_s), 2);
	QCOMPARE(logCount(u"already in flight"_s), 0);
	QVERIFY(youtubeSession().requestInFlight);
}

// An expires_in of 30 s counts as 60 s, and the token is reused while more than 30 s remain: 29000
// ms later 31 s remain and one refresh suffices, 31000 ms later only 29 s remain and a second
// refresh is made. A missing or fractional expires_in counts as an hour.
void OutputManagerYouTubeStartTest::accessTokenIsReusedWhileMoreThan30SecondsRemain_data()
{
	QTest::addColumn<QJsonValue>("expiresIn");
	QTest::addColumn<qint64>("lifeMs");
	QTest::addColumn<qint64>("laterMs");
	QTest::addColumn<int>("refreshes");

	QTest::newRow("short life counts as a minute, 31 s left")
		<< QJsonValue(30) << qint64(60000) << qint64(29000) << 1;
	QTest::newRow("short life counts as a minute, 29 s left")
		<< QJsonValue(30) << qint64(60000) << qint64(31000) << 2;
	QTest::newRow("no life given") << QJsonValue(QJsonValue::Undefined) << qint64(3600000) << qint64(0) << 1;
	QTest::newRow("fractional life") << QJsonValue(90.5) << qint64(3600000) << qint64(0) << 1;
}

void OutputManagerYouTubeStartTest::accessTokenIsReusedWhileMoreThan30SecondsRemain()
{
	QFETCH(QJsonValue, expiresIn);
	QFETCH(qint64, lifeMs);
	QFETCH(qint64, laterMs);
	QFETCH(int, refreshes);
	// The first refresh answers with access token "first" and the row's expires_in.
	token_->enqueue(FakeGoogleToken::token(u"first"_s, expiresIn));
	add(youtube(u"yt"_s));
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"k"_s);
	// nowMs is the fake clock's time, which the test moves by hand.
	const qint64 startMs = clock_.nowMs;

	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, 0);
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs)); // no broadcast yet: the signal wait
	QCOMPARE(youtubeSession().accessToken, u"first"_s);
	// The expiry is stored as an absolute fake-clock time: startMs plus 60000 or 3600000.
	QCOMPARE(youtubeSession().accessTokenExpiresAtMs, startMs + lifeMs);
	// The log gives the life in whole seconds, 60 or 3600.
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube OAuth access token refreshed (HTTP 200, expires in %1 "
			    u"sec)."_s.arg(lifeMs / 1000)));

	// Clearing the timers lets the next wait see only the second check's timer.
	clock_.timers.clear();
	// Moving the clock decides whether the stored token still has more than 30 s left.
	clock_.nowMs = startMs + laterMs;
	// The second check runs on the same session, so it can reuse the token stored there.
	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, 1);
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs));
	QCOMPARE(token_->requests().size(), refreshes);
}

// Rate limits, dropped connections and server errors are all retried; the stage names the step in
// the retry log line.
void OutputManagerYouTubeStartTest::passingFailuresAreRetriedUntilTheyPass_data()
{
	QTest::addColumn<QString>("resource");
	QTest::addColumn<FakeReply>("reply");
	QTest::addColumn<QString>("stage");

	QTest::newRow("rate limit") << u"liveBroadcasts"_s
				    << FakeYouTube::apiError(403, u"Slow down"_s, {u"rateLimitExceeded"_s})
				    << u"broadcast lookup"_s;
	QTest::newRow("dropped connection") << u"liveStreams"_s << FakeReply::dropped() << u"stream status"_s;
	// The lambda returns a 500 reply held back 300 ms, so a late error is retried like a quick
	// one.
	QTest::newRow("slow server error") << u"liveStreams"_s << [] {
		FakeReply reply = FakeReply::text(500, "Internal error");
		reply.delayMs = 300;
		return reply;
	}() << u"stream status"_s;
}

void OutputManagerYouTubeStartTest::passingFailuresAreRetriedUntilTheyPass()
{
	QFETCH(QString, resource);
	QFETCH(FakeReply, reply);
	QFETCH(QString, stage);
	// Two failures, then the fake's normal answers: retries after 1000 and 2000 ms, and the third
	// request passes.
	api_->failNext(resource, reply);
	api_->failNext(resource, reply);
	api_->addStream({u"s"_s, u"k"_s});
	api_->addBroadcast({u"broadcast01"_s, u"complete"_s, u"s"_s});
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// The drive also ends on failure, when the runtime is gone, so a broken retry shows as a
	// failed comparison rather than a hang.
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s) || logCount(u"starting RTMP output"_s) == 1; }));

	QCOMPARE(clock_.firedDelays, (QList<int>{1000, 2000}));
	QCOMPARE(logCount(u"YouTube yt: YouTube %1 request will retry in"_s.arg(stage)), 2);
	// Past the failures the start went on, with the same token, to a new broadcast modelled on the completed one.
	QVERIFY2(target(u"yt"_s).statusMessage.isEmpty(), qPrintable(target(u"yt"_s).statusMessage));
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
	// The retries reuse the access token: only one refresh.
	QCOMPARE(token_->requests().size(), 1);
}

// Retries count per step: the upcoming listing passes each time, but the six active listings fail,
// and the fifth retry is the last.
void OutputManagerYouTubeStartTest::retriesOfOneStepEndWhileEarlierStepsPass()
{
	for (int i = 0; i < 6; ++i) {
		// The third argument limits the failure to listings of active broadcasts.
		api_->failNext(u"liveBroadcasts"_s, FakeReply::text(503, "busy"), u"active"_s);
	}
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	// Each retry starts the lookup again from the upcoming listing, so one first try and five
	// retries make six upcoming listings.
	QCOMPARE(clock_.firedDelays, (QList<int>{1000, 2000, 4000, 8000, 8000}));
	QCOMPARE(target(u"yt"_s).statusMessage, u"YouTube broadcast lookup failed: HTTP 503: busy"_s);
	QCOMPARE(broadcastStatusesListed(*api_).count(u"upcoming"_s), 6);
}

// Two ready broadcasts leave the choice to the user; the start waits without video until a
// matching confirmation arrives.
void OutputManagerYouTubeStartTest::theUserChoosesAmongSeveralBroadcasts()
{
	RtmpServer rtmp;
	rtmp.setPublishHook(api_->publishHookUrl().toString());
	QVERIFY2(rtmp.start(), qPrintable(rtmp.error()));
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addStream({u"s2"_s, u"key-two"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s2"_s});
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	// The question's fourth argument holds the candidate broadcasts as a JSON array.
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);

	QVERIFY(manager_->startTarget(u"yt"_s));
	quint64 session = 0;
	quint64 generation = 0;
	// waitForQuestion hands back the session and generation that a confirmation must repeat.
	QVERIFY(waitForQuestion(asked, &session, &generation));
	QCOMPARE(asked[0][3].toJsonArray().size(), 2);
	QCOMPARE(asked[0][3].toJsonArray()[1].toObject(),
		 FakeYouTube::broadcastResource({u"broadcast02"_s, u"ready"_s, u"s2"_s}));
	// The question keeps the start waiting, without video.
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Starting);
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Choosing);
	QVERIFY(youtubeSession().awaitingSelection);
	QVERIFY(!manager_->findRuntime(u"yt"_s)->output);

	const int checks = logCount(u"YouTube API start check"_s);
	// A confirmation from an older generation or from another session is ignored and starts no
	// check.
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session, generation - 1, u"broadcast02"_s);
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session + 1, generation, u"broadcast02"_s);
	QCOMPARE(logCount(u"YouTube API start check"_s), checks);
	// Of the padded and the exact confirmation together, only one starts a new check.
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session, generation, u" broadcast02 "_s);
	manager_->confirmYouTubeBroadcastSelection(u"yt"_s, session, generation, u"broadcast02"_s);
	QCOMPARE(logCount(u"YouTube API start check"_s), checks + 1);

	// Video goes to key-two, the stream of broadcast02.
	QVERIFY2(rtmp.waitForStream(u"key-two"_s, kWaitMs), qPrintable(rtmp.error()));
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"broadcast02"_s);
	QVERIFY(youtubeSession().selectionConfirmed);
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= YouTubePhase::Live; }));
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
	QCOMPARE(lifeCycleOf(*api_, u"broadcast02"_s), u"live"_s);
	// The broadcast not chosen is left ready.
	QCOMPARE(lifeCycleOf(*api_, u"broadcast01"_s), u"ready"_s);
}

// Cancelling with a wrong generation or session is ignored; the matching cancel removes the
// runtime and stops the target.
void OutputManagerYouTubeStartTest::cancellingEndsOnlyAnOpenQuestion()
{
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s1"_s});
	add(youtube(u"yt"_s));
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);

	QVERIFY(manager_->startTarget(u"yt"_s));
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(waitForQuestion(asked, &session, &generation));
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Choosing);

	manager_->cancelYouTubeBroadcastSelection(u"yt"_s, session, generation + 1);
	manager_->cancelYouTubeBroadcastSelection(u"yt"_s, session + 1, generation);
	QVERIFY(manager_->findRuntime(u"yt"_s));
	manager_->cancelYouTubeBroadcastSelection(u"yt"_s, session, generation);
	QVERIFY(!manager_->findRuntime(u"yt"_s));
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	// The log line carries the session number.
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube start preflight cancelled before RTMP output (session %1)."_s.arg(session)));
}

// A stop during the token refresh must leave the stopped target untouched when the late reply
// lands.
void OutputManagerYouTubeStartTest::aReplyAfterTheStopChangesNothing()
{
	// The token reply is held back 400 ms so the stop lands while it is pending.
	FakeReply slow = FakeGoogleToken::token(u"late-token"_s);
	slow.delayMs = 400;
	token_->enqueue(slow);
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// One open connection means the refresh request is on its way.
	QVERIFY(waitUntil([&] { return tokenServer_->openConnections() == 1; }, kWaitMs));
	manager_->stopTarget(u"yt"_s);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	// The connection closes, by the stop or by the late reply, before the test looks for side
	// effects.
	QVERIFY(waitUntil([&] { return tokenServer_->openConnections() == 0; }, kWaitMs));

	// Given time to arrive, the late reply neither lists broadcasts nor touches the stopped target.
	QVERIFY(!waitUntil([&] { return !apiServer_->requests().isEmpty(); }, 500));
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QVERIFY(!manager_->findRuntime(u"yt"_s));
}

// Rows: no viewer, a viewer without the selection route, an answer with ok false, an answer naming
// a broadcast not among the candidates, and a usable answer; only the last spares the user the
// question.
void OutputManagerYouTubeStartTest::commentViewerIsAskedOnceAndItsBroadcastPreferred_data()
{
	QTest::addColumn<bool>("viewerRunning");
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<bool>("userAsked");

	QTest::newRow("viewer down") << false << QByteArray() << true;
	QTest::newRow("viewer without the endpoint") << true << QByteArray() << true;
	QTest::newRow("no broadcast prepared")
		<< true << QByteArray(R"({"ok": false, "broadcastId": "broadcast02"})") << true;
	QTest::newRow("prepared broadcast gone")
		<< true << QByteArray(R"({"ok": true, "broadcastId": "broadcast09"})") << true;
	QTest::newRow("prepared broadcast")
		<< true << QByteArray(R"({"ok": true, "broadcastId": "broadcast02"})") << false;
}

void OutputManagerYouTubeStartTest::commentViewerIsAskedOnceAndItsBroadcastPreferred()
{
	QFETCH(bool, viewerRunning);
	QFETCH(QByteArray, reply);
	QFETCH(bool, userAsked);
	FakeWebServer viewer;
	// Only a running viewer is set as the manager's endpoint.
	if (viewerRunning) {
		QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
		if (!reply.isEmpty()) {
			// The route path is derived from the viewer's URL, so it matches what the manager asks
			// for.
			viewer.route("GET", youtubeBroadcastSelectionUrl(viewer.url()).path(),
				     FakeReply::text(200, reply));
		}
		OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(),
							     viewer.url());
	}
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addStream({u"s2"_s, u"key-two"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s2"_s});
	add(youtube(u"yt"_s));
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);

	QVERIFY(manager_->startTarget(u"yt"_s));
	// Either outcome ends the wait: a question to the user or a broadcast chosen without one.
	QVERIFY(waitUntil([&] { return asked.size() == 1 || logCount(u"YouTube preflight selected broadcast"_s) == 1; },
			  kWaitMs));
	QCOMPARE(asked.size() == 1, userAsked);
	if (userAsked) {
		// Asking the viewer is part of the one start check, not a second one.
		QCOMPARE(logCount(u"YouTube API start check (session"_s), 1);
	}
	if (viewerRunning) {
		// The viewer is asked exactly once, at this path.
		QCOMPARE(viewer.requestCount(), 1);
		QCOMPARE(viewer.requests().first().path, u"/api/integrations/obs/v2/youtube-broadcast-selection"_s);
	}
	if (!userAsked) {
		QVERIFY(logContains(LogLevel::Info, u"Using the YouTube broadcast prepared by VRX Comment Viewer for "
						    u"session 1."_s));
		QVERIFY(logContains(
			LogLevel::Info,
			u"YouTube yt: YouTube preflight selected broadcast ...cast02; starting RTMP output."_s));
		// The prepared broadcast02 brings its stream's key-two.
		QCOMPARE(manager_->findRuntime(u"yt"_s)->streamKeyOverride, u"key-two"_s);
	}
}

// Only a 404 or 405 from the live-start notification leads to the recheck fallback; a 500 is
// logged and not followed up.
void OutputManagerYouTubeStartTest::liveNotificationFallsBackToTheRecheck_data()
{
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("broadcastId");
	QTest::addColumn<int>("rechecks");
	QTest::addColumn<QString>("logged");

	QTest::newRow("accepted") << 200 << u"broadcast01"_s << 0 << QString();
	QTest::newRow("no live endpoint") << 404 << u"broadcast01"_s << 1 << QString();
	QTest::newRow("method not offered") << 405 << u"broadcast01"_s << 1
					    << u"Comment Viewer was not available for the YouTube start fallback."_s;
	QTest::newRow("viewer error") << 500 << u"broadcast01"_s << 0
				      << u"Comment Viewer was not available for the YouTube start notification."_s;
}

void OutputManagerYouTubeStartTest::liveNotificationFallsBackToTheRecheck()
{
	QFETCH(int, status);
	QFETCH(QString, broadcastId);
	QFETCH(int, rechecks);
	QFETCH(QString, logged);
	FakeWebServer viewer;
	QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
	// Every row answers the notification with the row's status and a JSON body of {}.
	viewer.route("POST", u"/api/integrations/obs/v2/youtube-live-start"_s, FakeReply::text(status, "{}"));
	// The fallback fails for 405 so that its own line shows.
	viewer.route("POST", u"/api/youtube/recheck"_s, FakeReply::text(status == 405 ? 500 : 200, "{}"));
	OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(), viewer.url());
	add(youtube(u"yt"_s));
	// The session is bound to the row's broadcast.
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, broadcastId, u"k"_s);

	// Calls with another broadcast id or another session send nothing; only the third call is
	// counted below.
	manager_->youtube().notifyCommentViewerYouTubeStarted(u"yt"_s, session, u"not-an-id"_s);
	manager_->youtube().notifyCommentViewerYouTubeStarted(u"yt"_s, session + 1, broadcastId);
	manager_->youtube().notifyCommentViewerYouTubeStarted(u"yt"_s, session, broadcastId);

	// One notification, plus one recheck for 404 and 405.
	QVERIFY(waitUntil([&] { return viewer.requestCount() == 1 + rechecks; }, kWaitMs));
	const FakeRequest notification = viewer.requests().first();
	// The body is JSON with a sessionId starting with "youtube:" and the broadcast id.
	QCOMPARE(notification.header("Content-Type"), QByteArray("application/json"));
	const QJsonObject body = QJsonDocument::fromJson(notification.body).object();
	QVERIFY(body.value(u"sessionId"_s).toString().startsWith(u"youtube:"_s));
	QCOMPARE(body.value(u"broadcastId"_s).toString(), broadcastId);
	if (!logged.isEmpty()) {
		QVERIFY(waitUntil([&] { return logContains(LogLevel::Info, logged); }, kWaitMs));
	}
	// No further request comes within 300 ms: neither the notification nor the fallback is
	// retried.
	QVERIFY(!waitUntil([&] { return viewer.requestCount() > 1 + rechecks; }, 300));
	if (rechecks > 0) {
		// The fallback posts to the recheck path with an empty body.
		QCOMPARE(viewer.requests().last().path, u"/api/youtube/recheck"_s);
		QVERIFY(viewer.requests().last().body.isEmpty());
	}
}

// Up to attempt 20 and 120000 ms since RTMP the check goes out; attempt 21 or 120001 ms gives up
// in StartInStudio. While an Auto-start wait runs, its limit of 300000 ms applies instead: attempt
// 40 after 200000 ms still checks.
void OutputManagerYouTubeStartTest::startCheckStopsAtItsLimits_data()
{
	QTest::addColumn<int>("attempt");
	QTest::addColumn<qint64>("sinceRtmpMs");
	QTest::addColumn<qint64>("autoStartWaitMs");
	QTest::addColumn<YouTubePhase>("phase");
	QTest::addColumn<bool>("requested");

	const YouTubePhase checking = YouTubePhase::CheckingAfterRtmp;
	const YouTubePhase studio = YouTubePhase::StartInStudio;
	QTest::newRow("within limits") << 20 << qint64(120000) << qint64(0) << checking << true;
	QTest::newRow("too many attempts") << 21 << qint64(0) << qint64(0) << studio << false;
	QTest::newRow("too long since RTMP") << 0 << qint64(120001) << qint64(0) << studio << false;
	QTest::newRow("awaiting Auto-start") << 40 << qint64(200000) << qint64(300000) << checking << true;
	QTest::newRow("Auto-start too long") << 0 << qint64(0) << qint64(300001) << studio << false;
}

void OutputManagerYouTubeStartTest::startCheckStopsAtItsLimits()
{
	QFETCH(int, attempt);
	QFETCH(qint64, sinceRtmpMs);
	QFETCH(qint64, autoStartWaitMs);
	QFETCH(YouTubePhase, phase);
	QFETCH(bool, requested);
	// The token refresh never answers, so a started check stays in flight and requestInFlight
	// shows whether it started.
	FakeReply stalled = FakeReply::stalled();
	token_->enqueue(stalled);
	add(youtube(u"yt"_s));
	const quint64 session = OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"k"_s);
	// The session state is changed directly to set up the Auto-start wait.
	YouTubeSessionState *state = youtube_.session(u"yt"_s);
	// Zero means no Auto-start wait; otherwise the wait begins now.
	state->autoStartWaitSinceMs = autoStartWaitMs > 0 ? clock_.nowMs : 0;
	// The clock moves by the larger value: in "awaiting Auto-start" that is 300000 ms, the whole
	// Auto-start limit and far past 120000 ms since the session connected, yet the check still
	// goes out.
	clock_.nowMs += std::max(sinceRtmpMs, autoStartWaitMs);

	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, attempt);

	QCOMPARE(status(u"yt"_s).phase, phase);
	QCOMPARE(state->requestInFlight, requested);
	// Giving up only changes the phase: the target stays Live and keeps its runtime.
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY(manager_->findRuntime(u"yt"_s));

	// Live is the end of the check: nothing more happens, not even a log line.
	manager_->setRuntimePhase(u"yt"_s, session, YouTubePhase::Live, u"YouTube broadcast is live"_s, QString());
	// Cleared so that the check below is skipped because of Live, not because of the stalled
	// request.
	state->requestInFlight = false;
	clearCapturedLog();
	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, 0);
	QVERIFY(capturedLog().isEmpty());
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
}

// A single broadcast that is already in use is not taken; the user is asked, as with several
// broadcasts.
void OutputManagerYouTubeStartTest::aBroadcastInUseIsNotTakenBeforeRtmp_data()
{
	QTest::addColumn<bool>("fedElsewhere");

	QTest::newRow("another encoder feeds its stream") << true;
	QTest::newRow("another target streams to it") << false;
}

void OutputManagerYouTubeStartTest::aBroadcastInUseIsNotTakenBeforeRtmp()
{
	QFETCH(bool, fedElsewhere);
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	if (fedElsewhere) {
		// The stream looks fed by another encoder.
		api_->setStreamActive(u"s1"_s, true);
	} else {
		// Another target's session already holds broadcast01 with its key.
		add(youtube(u"first"_s));
		OutputManagerTestAccess::connectYouTubeSession(*manager_, u"first"_s, u"broadcast01"_s, u"key-one"_s);
	}
	add(youtube(u"yt"_s));
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(waitUntil([&] { return asked.size() == 1; }, kWaitMs));

	QCOMPARE(asked[0][0].toString(), u"yt"_s);
	// The one candidate is still offered, not taken.
	QCOMPARE(asked[0][3].toJsonArray().size(), 1);
	// The state of a question to the user, as with several broadcasts.
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Choosing);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: Choose the YouTube broadcast in VRX Streaming before video is sent."_s);
	QVERIFY(target(u"yt"_s).statusMessage.startsWith(
		u"YouTube broadcast start blocked: the broadcast found for this "
		u"target is already in use."_s));
	QVERIFY(youtubeSession().awaitingSelection);
	// No output is created while the question is open.
	QVERIFY(!manager_->findRuntime(u"yt"_s)->output);
	QVERIFY(logContains(LogLevel::Info, u"YouTube yt: YouTube selection result=broadcast-in-use, candidates=1, "
					    u"preferred=no."_s));
}

QTEST_MAIN(OutputManagerYouTubeStartTest)
#include "tst_OutputManagerYouTubeStart.moc"
