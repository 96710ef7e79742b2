// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/YouTubeEngineTest.hpp>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

// Archive rotation: a long stream split into broadcasts of at most one interval each, without touching the RTMP
// connection. Against fakes of Google's token endpoint, the Data API and the comment viewer, with a real output.
class OutputManagerYouTubeRotationTest : public QObject, private YouTubeEngineTest {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase() { startHost(); }
	void cleanupTestCase() { stopHost(); }
	// QtTest calls init() and cleanup() around every test function and around each data row of a
	// data-driven one, so every row begins and ends with its own begin() and end() while the host
	// started once in initTestCase() serves the whole class.
	void init() { begin(); }
	void cleanup() { end(); }

	void aSplitKeepsTheOutputAndNumbersTheNextPart();
	// Each _data slot fills a QtTest table whose rows run the test slot of the same name once per
	// row, with QFETCH reading that row's columns.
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
	void aSplitDueDuringAReconnectLookupFollowsIt_data();
	void aSplitDueDuringAReconnectLookupFollowsIt();
	void aFailedSplitAfterYouTubeEndedTheBroadcastSaysNoneIsLive_data();
	void aFailedSplitAfterYouTubeEndedTheBroadcastSaysNoneIsLive();
};

void OutputManagerYouTubeRotationTest::aSplitKeepsTheOutputAndNumbersTheNextPart()
{
	FakeWebServer viewer;
	QVERIFY2(listenAsViewer(viewer), qPrintable(viewer.errorString()));
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// Due one interval after the broadcast's own start, ten minutes ago.
	QCOMPARE(clock_.pendingDelays(), QList<int>{41400000 - 600000});
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube archive rotation armed for broadcast ...ast001 in 680 minute(s)."_s));
	QVERIFY(waitUntil([&] { return notifiedBroadcasts(viewer).size() == 1; }, kWaitMs));
	const quint64 session = runtime().session;
	const obs_output_t *output = runtime().output.Get();
	// The rotation timer fires 41400000 - 600000 = 40800000 ms from now; 41400000 ms is 690
	// minutes, less the 10 already run, which is the 680 minutes in the armed log line.
	const qint64 splitAtMs = clock_.nowMs + 41400000 - 600000;
	// The fake API reports a live start one minute before the split, so the next interval counts
	// from there: 41400000 - 60000 ms, which the log below rounds to 689 minutes.
	api_->setLiveStartTime(isoTime(splitAtMs - 60000));
	// Created before the split so that last() below is the message emitted by this split, not by
	// the start of the target.
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(split());

	// One output session throughout: the same runtime and output, and the RTMP server never lost the publisher.
	QCOMPARE(runtime().session, session);
	QCOMPARE(runtime().output.Get(), output);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
	QCOMPARE(api_->publishNotifications(u"publish"_s, u"rotation-key"_s), 1);
	QCOMPARE(api_->publishNotifications(u"publish_done"_s, u"rotation-key"_s), 0);

	// Part 2 was made from the live broadcast, bound to its stream, and took over once the first was complete.
	const QList<FakeRequest> inserts = api_->requests(u"liveBroadcasts"_s, "POST");
	QCOMPARE(inserts.size(), 1);
	const QJsonObject body = QJsonDocument::fromJson(inserts[0].body).object();
	QCOMPARE(body.value(u"snippet"_s).toObject().value(u"title"_s).toString(), u"Morning show (Part 2)"_s);
	// The next part is scheduled five seconds after the moment the split fired.
	QCOMPARE(body.value(u"snippet"_s).toObject().value(u"scheduledStartTime"_s).toString(),
		 isoTime(splitAtMs + 5000));
	QCOMPARE(inserts[0].header("Authorization"), QByteArray("Bearer access-2")); // the old one had run out
	QCOMPARE(api_->requests(u"liveBroadcasts/bind"_s).first().query.queryItemValue(u"streamId"_s), u"s1"_s);
	// The order matters: the current broadcast is completed first and only then is the new one
	// moved to live.
	QCOMPARE(transitionsRequested(*api_), (QStringList{u"livecast001:complete"_s, u"newcast0001:live"_s}));
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube archive switched successfully; RTMP stayed connected."_s);
	// No API request may still be pending once the split reports success, or the next timer would
	// find the session busy.
	QVERIFY(!youtubeSession().requestInFlight);
	// The viewer is told about each broadcast in turn, so a second notification names the new
	// part.
	QVERIFY(waitUntil([&] { return notifiedBroadcasts(viewer).size() == 2; }, kWaitMs));
	QCOMPARE(notifiedBroadcasts(viewer), (QStringList{u"livecast001"_s, u"newcast0001"_s}));

	// Part 3 is due one interval after part 2's own start.
	QCOMPARE(youtubeSession().rotationPart, 3);
	QCOMPARE(youtubeSession().liveBroadcastId, u"newcast0001"_s);
	QCOMPARE(clock_.pendingDelays(), QList<int>{41400000 - 60000});
	QVERIFY(logContains(LogLevel::Info,
			    u"YouTube yt: YouTube archive rotation armed for broadcast ...st0001 in 689 minute(s)."_s));
}

void OutputManagerYouTubeRotationTest::aSplitRenewsATokenThatCouldRunOut_data()
{
	// leftMs is how long the access token still lasts after the split fires; grants is how many
	// token refreshes the split is expected to make.
	QTest::addColumn<qint64>("leftMs");
	QTest::addColumn<int>("grants");

	// The two rows bracket the renewal margin: with 9 minutes left the split refreshes once, with
	// 11 minutes it keeps the token it has.
	QTest::newRow("9 minutes left") << qint64(9 * 60000) << 1;
	QTest::newRow("11 minutes left") << qint64(11 * 60000) << 0;
}

void OutputManagerYouTubeRotationTest::aSplitRenewsATokenThatCouldRunOut()
{
	QFETCH(qint64, leftMs);
	QFETCH(int, grants);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	const int before = token_->refreshGrants();
	// timers.front() is the armed rotation timer, so the token now expires exactly leftMs after
	// that timer falls due.
	youtubeSession().accessTokenExpiresAtMs = clock_.timers.front().dueMs + leftMs;

	QVERIFY(split());

	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(token_->refreshGrants() - before, grants);
	// Token grants are numbered, so the insert must carry access-(before + grants): the renewed
	// token in the first row, the unchanged one in the second.
	QCOMPARE(api_->requests(u"liveBroadcasts"_s, "POST").first().header("Authorization"),
		 "Bearer access-" + QByteArray::number(before + grants));
}

void OutputManagerYouTubeRotationTest::failuresBeforeCompletionRetryOrStop_data()
{
	QTest::addColumn<QString>("resource"); // "token": Google's token endpoint
	QTest::addColumn<FakeReply>("reply");
	QTest::addColumn<QString>("failure");
	// retryMs is the delay of the retry timer the failure arms; deleted counts DELETE requests
	// that remove an unused part 2.
	QTest::addColumn<int>("retryMs"); // 0: splitting stops
	QTest::addColumn<int>("deleted");

	// 300000 ms is the 5-minute retry and 1800000 ms the 30-minute quota wait that the phase texts
	// below name.
	const int soon = 300000;
	const int afterQuota = 1800000;
	const FakeReply quota = FakeYouTube::apiError(403, u"Quota"_s, {u"quotaExceeded"_s});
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
	QTest::newRow("creation out of quota")
		<< u"POST liveBroadcasts"_s << quota << u"next broadcast creation failed: YouTube API quota exceeded."_s
		<< afterQuota << 0;
	QTest::newRow("completion out of quota")
		<< u"liveBroadcasts/transition"_s << quota
		<< u"current broadcast completion failed: YouTube API quota exceeded."_s << afterQuota << 1;
	QTest::newRow("bind not permitted")
		<< u"liveBroadcasts/bind"_s << FakeYouTube::apiError(403, u"Forbidden"_s, {u"forbidden"_s})
		<< u"next broadcast binding failed: HTTP 403: Forbidden (forbidden) [forbidden]"_s << 0 << 1;
	QTest::newRow("completion refused")
		<< u"liveBroadcasts/transition"_s
		<< FakeYouTube::apiError(400, u"Bad request"_s, {u"invalidTransition"_s})
		<< u"current broadcast completion failed: HTTP 400: Bad request (invalidTransition) [invalidTransition]"_s
		<< 0 << 1;
	// When the token refresh itself is refused, no broadcast was created yet, so there is no retry
	// and nothing to delete.
	QTest::newRow("login revoked") << u"token"_s << FakeGoogleToken::invalidGrant()
				       << u"access-token refresh failed: HTTP 400: invalid_grant"_s << 0 << 0;
}

void OutputManagerYouTubeRotationTest::failuresBeforeCompletionRetryOrStop()
{
	QFETCH(QString, resource);
	QFETCH(FakeReply, reply);
	QFETCH(QString, failure);
	QFETCH(int, retryMs);
	QFETCH(int, deleted);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// The token column fakes Google's token endpoint; every other resource fails the next matching
	// Data API request once.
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
	// A completion request is only ever sent in the rows whose failure is at the transition; every
	// other failure comes before it.
	QCOMPARE(transitionsRequested(*api_).count(u"livecast001:complete"_s),
		 resource == u"liveBroadcasts/transition" ? 1 : 0);
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
	QCOMPARE(api_->requests(u"liveBroadcasts"_s, "DELETE").size(), deleted);
	// Whether part 2 was never made or was deleted again, the fake holds no newcast0001.
	QVERIFY(api_->broadcast(u"newcast0001"_s).isEmpty());
	QVERIFY(!youtubeSession().requestInFlight);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	if (retryMs == 0) {
		// Asking again could only fail again: the splitting stops, the stream goes on.
		QCOMPARE(status(u"yt"_s).phase, YouTubePhase::NeedsAttention);
		QCOMPARE(status(u"yt"_s).phaseText,
			 u"YouTube archive splitting stopped - the current broadcast stays live"_s);
		QCOMPARE(
			messages.last().value(0).toString(),
			u"YouTube yt: Archive splitting stopped; the current YouTube broadcast remains live. Check the "
			u"YouTube login and API quota."_s);
		// No timer is left armed, so nothing will try to split again on its own.
		QVERIFY(clock_.timers.empty());
		QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
		return;
	}
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
	if (retryMs == 300000) {
		QCOMPARE(status(u"yt"_s).phaseText, u"YouTube Live - archive split will retry in 5 minutes"_s);
	} else {
		QCOMPARE(status(u"yt"_s).phaseText,
			 u"YouTube Live - archive split waits for the API quota - retry in 30 minutes"_s);
		QCOMPARE(messages.last().value(0).toString(),
			 u"YouTube yt: The YouTube API quota is used up; the current YouTube broadcast remains live. "
			 u"Archive splitting retries in 30 minutes."_s);
	}
	// Exactly one retry timer is armed, with the delay the row expects.
	QCOMPARE(clock_.pendingDelays(), QList<int>{retryMs});
	// The failure is logged once, not once per status update.
	QCOMPARE(logCount(u"YouTube yt: "_s + text), 1);

	// Later the split runs again from the start, with the same part number, and succeeds.
	QVERIFY(split());
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	const QList<FakeRequest> inserts = api_->requests(u"liveBroadcasts"_s, "POST");
	// Both inserts are titled Part 2 because a failed split does not advance the part number.
	QCOMPARE(inserts.size(), 2);
	for (const FakeRequest &insert : inserts) {
		QCOMPARE(QJsonDocument::fromJson(insert.body).object()["snippet"_L1]["title"_L1].toString(),
			 u"Morning show (Part 2)"_s);
	}
	// A refused insert made no broadcast, so the second one is the first made.
	const QString next = resource == u"POST liveBroadcasts" ? u"newcast0001"_s : u"newcast0002"_s;
	QCOMPARE(lifeCycleOf(*api_, next), u"live"_s);
	QCOMPARE(youtubeSession().rotationPart, 3);
}

void OutputManagerYouTubeRotationTest::unauthorizedDuringASplitRenewsTheToken_data()
{
	QTest::addColumn<QString>("resource");
	// For the transition rows this names which change the refusal hits: completing the current
	// broadcast or taking the next one live; empty for other resources.
	QTest::addColumn<QString>("broadcastStatus");
	QTest::addColumn<int>("refusals");

	QTest::newRow("creation") << u"POST liveBroadcasts"_s << QString() << 1;
	QTest::newRow("binding") << u"liveBroadcasts/bind"_s << QString() << 1;
	QTest::newRow("completion") << u"liveBroadcasts/transition"_s << u"complete"_s << 1;
	// A GET on liveBroadcasts is the status poll made after the completion was sent.
	QTest::newRow("poll after the completion") << u"liveBroadcasts"_s << QString() << 1;
	QTest::newRow("start of the next part") << u"liveBroadcasts/transition"_s << u"live"_s << 1;
	// The second refusal hits the request retried with the fresh token.
	QTest::newRow("creation, twice") << u"POST liveBroadcasts"_s << QString() << 2;
}

void OutputManagerYouTubeRotationTest::unauthorizedDuringASplitRenewsTheToken()
{
	QFETCH(QString, resource);
	QFETCH(QString, broadcastStatus);
	QFETCH(int, refusals);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// The session's token would last the split; YouTube refuses it all the same.
	youtubeSession().accessTokenExpiresAtMs = std::numeric_limits<qint64>::max();
	const int before = token_->refreshGrants();
	// Each queued 401 is used up by one request, so with two the retry after the refresh is
	// refused too.
	for (int i = 0; i < refusals; ++i) {
		api_->failNext(resource, FakeYouTube::apiError(401, u"Invalid Credentials"_s, {u"authError"_s}),
			       broadcastStatus);
	}

	QVERIFY(split());

	// A single refresh happens even with two refusals: the second 401 ends the split rather than
	// renewing again.
	QCOMPARE(token_->refreshGrants() - before, 1);
	QVERIFY(logContains(LogLevel::Warning, u"YouTube yt: YouTube refused the access token during the archive "
					       u"split; refreshing it and trying again."_s));
	if (refusals > 1) {
		// A fresh token refused as well is no passing trouble.
		QCOMPARE(status(u"yt"_s).phase, YouTubePhase::NeedsAttention);
		QVERIFY(clock_.timers.empty());
		QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
		return;
	}
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
	const QList<FakeRequest> transitions = api_->requests(u"liveBroadcasts/transition"_s);
	// The last transition, the one that took part 2 live, must carry the renewed token
	// access-(before + 1).
	QCOMPARE(transitions.last().header("Authorization"), "Bearer access-" + QByteArray::number(before + 1));
	// A 401 is handled by renewing and retrying in place, so part 2 is never thrown away.
	QVERIFY(api_->requests(u"liveBroadcasts"_s, "DELETE").isEmpty());
}

void OutputManagerYouTubeRotationTest::anUnansweredCompletionIsConfirmed_data()
{
	QTest::addColumn<bool>("completed");
	// polls counts the 2-second confirmation waits: one when the poll finds the broadcast
	// complete, the whole budget of 30 when it never does.
	QTest::addColumn<int>("polls");

	// YouTube completed the broadcast but answered 503: the poll finds it complete and the split goes on.
	QTest::newRow("completed all the same") << true << 1;
	// It did not: the broadcast stays live through the confirm budget, so part 2 is dropped and the split
	// tried again later.
	QTest::newRow("not completed") << false << 30;
}

void OutputManagerYouTubeRotationTest::anUnansweredCompletionIsConfirmed()
{
	QFETCH(bool, completed);
	QFETCH(int, polls);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	const FakeReply busy = FakeReply::text(503, "busy");
	// failNextAfterEffect lets the fake complete the broadcast and then answer 503; failNext
	// answers 503 without completing it.
	if (completed) {
		api_->failNextAfterEffect(u"liveBroadcasts/transition"_s, busy, u"complete"_s);
	} else {
		api_->failNext(u"liveBroadcasts/transition"_s, busy, u"complete"_s);
	}
	QStringList phaseTexts;
	// scope is the connection's context object: when it is destroyed at the end of the function
	// the connection goes with it, so the lambda never runs after phaseTexts is gone.
	const QObject scope;
	connect(manager_, &OutputManager::targetRuntimeChanged, &scope,
		[&] { phaseTexts.append(status(u"yt"_s).phaseText); });

	QVERIFY(split());

	QVERIFY(phaseTexts.contains(u"Confirming the archive change before retrying"_s));
	QCOMPARE(clock_.firedDelays.count(2000), polls);
	if (completed) {
		QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
		QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
		return;
	}
	QCOMPARE(target(u"yt"_s).statusMessage,
		 u"YouTube archive rotation failed: the current broadcast did not finish in time."_s);
	// An unconfirmed completion is treated like a passing failure: part 2 is dropped and the split
	// retries in 5 minutes.
	QCOMPARE(clock_.pendingDelays(), QList<int>{300000});
	QVERIFY(api_->broadcast(u"newcast0001"_s).isEmpty());
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
	QVERIFY(split());
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	// The deleted part 2 used newcast0001, so the broadcast inserted by the retry is newcast0002.
	QCOMPARE(lifeCycleOf(*api_, u"newcast0002"_s), u"live"_s);
}

void OutputManagerYouTubeRotationTest::aNextPartThatDoesNotGoLiveNeedsAttention_data()
{
	QTest::addColumn<bool>("stalled");
	QTest::addColumn<int>("refusals");
	// A stalled transition keeps the next part from going live; refusals queues that many 403
	// answers to taking it live.
	QTest::addColumn<QString>("failure"); // empty: the split completes

	QTest::newRow("never goes live") << true << 0 << u"the next broadcast did not become live."_s;
	// The start of the next part has a budget of 30 attempts: 29 refusals leave the 30th to
	// succeed, 30 refusals use it up.
	QTest::newRow("refused 29 times") << false << 29 << QString();
	QTest::newRow("refused 30 times")
		<< false << 30
		<< u"next broadcast start failed: HTTP 403: Not yet (invalidTransition) [invalidTransition]"_s;
}

void OutputManagerYouTubeRotationTest::aNextPartThatDoesNotGoLiveNeedsAttention()
{
	QFETCH(bool, stalled);
	QFETCH(int, refusals);
	QFETCH(QString, failure);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	if (stalled) {
		// From here every transition to live is accepted but never takes effect, so each poll
		// finds part 2 not yet live.
		api_->stallTransitionsTo(u"live"_s);
	}
	for (int i = 0; i < refusals; ++i) {
		api_->failNext(u"liveBroadcasts/transition"_s,
			       FakeYouTube::apiError(403, u"Not yet"_s, {u"invalidTransition"_s}), u"live"_s);
	}
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(split());

	// In every row the first broadcast is already complete before the start of part 2 is tried.
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	// Every refusal or unfinished poll but the last of the budget of 30 waits 2 seconds.
	QCOMPARE(clock_.firedDelays.count(2000), 29);
	if (failure.isEmpty()) {
		QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live - archive split complete"_s);
		return;
	}
	// The archive is closed and its successor unconfirmed: no blind retry, the user is asked to look.
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::NeedsAttention);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube archive change needs attention"_s);
	QCOMPARE(target(u"yt"_s).statusMessage, u"YouTube archive rotation failed: "_s + failure);
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: The current archive may be closed, but the next frame could not be confirmed. Check "
		 u"YouTube Studio."_s);
	// No retry timer is armed, since a retry would create yet another part after the archive was
	// already closed.
	QVERIFY(clock_.timers.empty());
	QVERIFY(!youtubeSession().requestInFlight);
	// Part 2 is kept, since it may be needed to go on streaming once the user has checked.
	QVERIFY(api_->requests(u"liveBroadcasts"_s, "DELETE").isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
}

void OutputManagerYouTubeRotationTest::aStopDuringASplitEndsItQuietly()
{
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// The bind request is held unanswered, so the split is caught in mid-flight when the target
	// stops.
	api_->failNext(u"liveBroadcasts/bind"_s, FakeReply::stalled());
	// Firing the rotation timer starts the split; the wait below makes sure it got as far as the
	// bind.
	QVERIFY(clock_.fireNext());
	QVERIFY(waitUntil([&] { return api_->requests(u"liveBroadcasts/bind"_s).size() == 1; }, kWaitMs));

	manager_->stopTarget(u"yt"_s);
	QVERIFY(streaming_->waitForReleased(u"yt"_s));
	// Requests are counted only after the output is released, so any later request comes from the
	// stopped split.
	const qsizetype requests = apiServer_->requestCount();
	// Every remaining timer is fired, so a retry or poll left behind by the split would send its
	// request now.
	while (clock_.fireNext()) {
	}

	// Nothing more is asked of YouTube and nothing is reported; part 2 is left as it was.
	QVERIFY(!waitUntil([&] { return apiServer_->requestCount() > requests; }, 500));
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Stopped);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"live"_s);
	QVERIFY(!api_->broadcast(u"newcast0001"_s).isEmpty());
	QVERIFY(!logContains(LogLevel::Warning, u"YouTube yt: YouTube archive rotation failed"_s));
}

void OutputManagerYouTubeRotationTest::aSplitDueDuringAReconnectLookupFollowsIt_data()
{
	QTest::addColumn<QString>("earlier"); // the resource whose failure put the split off; empty: none
	QTest::addColumn<FakeReply>("earlierReply");
	QTest::addColumn<int>("splitDelayMs"); // of the timer that falls due during the lookup
	QTest::addColumn<int>("busyLookups");  // lookups answered 503 before the answer; 6 spends them all
	QTest::addColumn<QString>("answer");   // the live broadcast's life cycle once the lookup gets through

	const FakeReply none = FakeReply::text(200, QByteArray());
	const FakeReply busy = FakeReply::text(503, "busy");
	const FakeReply quota = FakeYouTube::apiError(403, u"Quota"_s, {u"quotaExceeded"_s});
	// The rotation timer's delay as armed at start: 40800000 ms, ten minutes short of the
	// 690-minute interval.
	const int rotation = 41400000 - 600000;
	QTest::newRow("rotation timer, lookup unanswered yet") << QString() << none << rotation << 0 << u"live"_s;
	// Six busy answers spend all the lookup's attempts, and the split must still follow.
	QTest::newRow("rotation timer, lookup answered 503") << QString() << none << rotation << 6 << u"live"_s;
	QTest::newRow("5-minute retry, lookup unanswered yet")
		<< u"liveBroadcasts/bind"_s << busy << 300000 << 0 << u"live"_s;
	QTest::newRow("5-minute retry, lookup answered 503")
		<< u"liveBroadcasts/bind"_s << busy << 300000 << 2 << u"live"_s;
	QTest::newRow("quota retry, lookup unanswered yet")
		<< u"POST liveBroadcasts"_s << quota << 1800000 << 0 << u"live"_s;
	QTest::newRow("quota retry, lookup answered 503")
		<< u"POST liveBroadcasts"_s << quota << 1800000 << 6 << u"live"_s;
	// The lookup finds the broadcast ended and starts the split itself: the one that was due is that split.
	QTest::newRow("rotation timer, broadcast ended") << QString() << none << rotation << 0 << u"complete"_s;
}

void OutputManagerYouTubeRotationTest::aSplitDueDuringAReconnectLookupFollowsIt()
{
	QFETCH(QString, earlier);
	QFETCH(FakeReply, earlierReply);
	QFETCH(int, splitDelayMs);
	QFETCH(int, busyLookups);
	QFETCH(QString, answer);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// A first split that fails on the given resource is run, so the timer left pending is its
	// retry rather than the rotation timer.
	if (!earlier.isEmpty()) {
		api_->failNext(earlier, earlierReply);
		QVERIFY(split());
	}
	// In every row exactly one timer is pending, the one that is about to fall due during the
	// lookup.
	QCOMPARE(clock_.pendingDelays(), QList<int>{splitDelayMs});
	const quint64 session = runtime().session;
	const qsizetype inserts = api_->requests(u"liveBroadcasts"_s, "POST").size();
	const qsizetype lists = api_->requests(u"liveBroadcasts"_s, "GET").size();
	for (int i = 0; i < busyLookups; ++i) {
		api_->failNext(u"liveBroadcasts"_s, FakeReply::text(503, "busy"));
	}
	if (answer != u"live") {
		api_->setLifeCycle(u"livecast001"_s, answer);
	}

	// The connection comes back just before the split is due, and the broadcast is looked up.
	clock_.nowMs = clock_.timers.front().dueMs - 1;
	reconnect();
	QVERIFY(youtubeSession().requestInFlight);
	if (busyLookups > 0) {
		// The busy answer arms the lookup's back-off beside the pending split timer, so two timers
		// are waiting.
		QVERIFY(waitUntil([&] { return clock_.timers.size() == 2; }, kWaitMs)); // the lookup's first back-off
		QCOMPARE(api_->requests(u"liveBroadcasts"_s, "GET").size(), lists + 1);
	}
	// The split timer is the one that fires, as the delay check shows, while the lookup is still
	// running.
	QVERIFY(clock_.fireNext());
	QCOMPARE(clock_.firedDelays.last(), splitDelayMs);
	// The split does not start a request of its own while the lookup is in flight; it waits for
	// the lookup to finish.
	QVERIFY(youtubeSession().requestInFlight);

	// The split follows the lookup, once, on the same session.
	QVERIFY(drive(
		[&] { return status(u"yt"_s).phaseText == u"YouTube broadcast is live - archive split complete"; }, 40,
		true));
	const QList<FakeRequest> lookups = api_->requests(u"liveBroadcasts"_s, "GET").mid(lists);
	// The first lookup after the reconnect asks for the live broadcast by its id.
	QCOMPARE(lookups.first().query.queryItemValue(u"id"_s), u"livecast001"_s);
	// The lookup failure is logged only when every attempt was refused, which happens only in the
	// rows with six busy answers.
	QCOMPARE(logCount(u"YouTube broadcast status lookup failed"_s), busyLookups > 5 ? 1 : 0);
	// Exactly one insert is added, so the split ran once and not once for the timer and again for
	// the lookup.
	QCOMPARE(api_->requests(u"liveBroadcasts"_s, "POST").size(), inserts + 1);
	// After the failed bind the discarded part used newcast0001, so the split that follows the
	// lookup creates newcast0002; an insert refused for quota made none, so there the first is
	// newcast0001.
	const QString next = earlier == u"liveBroadcasts/bind" ? u"newcast0002"_s : u"newcast0001"_s;
	QCOMPARE(lifeCycleOf(*api_, u"livecast001"_s), u"complete"_s);
	QCOMPARE(lifeCycleOf(*api_, next), u"live"_s);
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, next);
	// The session number is unchanged, so the reconnect and the split ran inside the same output
	// session.
	QCOMPARE(runtime().session, session);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	// The next split is armed, and nothing else is left to run.
	QVERIFY(settled(u"yt"_s));
	QCOMPARE(clock_.timers.size(), size_t(1));
	// The only timer left is the next rotation, a full interval away of more than 41000000 ms.
	QVERIFY(clock_.pendingDelays().first() > 41000000);
}

void OutputManagerYouTubeRotationTest::aFailedSplitAfterYouTubeEndedTheBroadcastSaysNoneIsLive_data()
{
	QTest::addColumn<QString>("resource");
	QTest::addColumn<FakeReply>("reply");
	QTest::addColumn<YouTubePhase>("phase");
	QTest::addColumn<QString>("phaseText");
	QTest::addColumn<QString>("message");

	// The text shared by all three messages when YouTube had already ended the broadcast before
	// the split.
	const QString noneLive = u"YouTube ended the broadcast while the stream reconnected and no next part is live"_s;
	QTest::newRow("stops for good")
		<< u"liveBroadcasts/bind"_s << FakeYouTube::apiError(403, u"Forbidden"_s, {u"forbidden"_s})
		<< YouTubePhase::NeedsAttention << u"YouTube archive splitting stopped - no YouTube broadcast is live"_s
		<< u"Archive splitting stopped; %1. Check the YouTube login and API quota. Stop and start the target to go "
		   u"live on a new broadcast."_s.arg(noneLive);
	QTest::newRow("retries in 5 minutes")
		<< u"liveBroadcasts/bind"_s << FakeReply::text(503, "busy") << YouTubePhase::Live
		<< u"YouTube Live - archive split will retry in 5 minutes"_s
		<< u"Archive splitting failed; %1. Retrying in 5 minutes."_s.arg(noneLive);
	QTest::newRow("waits for the quota")
		<< u"POST liveBroadcasts"_s << FakeYouTube::apiError(403, u"Quota"_s, {u"quotaExceeded"_s})
		<< YouTubePhase::Live << u"YouTube Live - archive split waits for the API quota - retry in 30 minutes"_s
		<< u"The YouTube API quota is used up; %1. Archive splitting retries in 30 minutes."_s.arg(noneLive);
}

void OutputManagerYouTubeRotationTest::aFailedSplitAfterYouTubeEndedTheBroadcastSaysNoneIsLive()
{
	QFETCH(QString, resource);
	QFETCH(FakeReply, reply);
	QFETCH(YouTubePhase, phase);
	QFETCH(QString, phaseText);
	QFETCH(QString, message);
	RtmpServer rtmp;
	QVERIFY(startRotation(rtmp));
	// YouTube already completed the current broadcast, so the lookup after the reconnect finds it
	// ended and starts the split itself.
	api_->setLifeCycle(u"livecast001"_s, u"complete"_s);
	api_->failNext(resource, reply);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	reconnect();
	// The condition waits for both the final phase text and no pending request, so the checks
	// below see the state after the split gave up or armed its retry.
	QVERIFY(drive([&] { return status(u"yt"_s).phaseText == phaseText && !youtubeSession().requestInFlight; }));

	QCOMPARE(status(u"yt"_s).phase, phase);
	QCOMPARE(messages.last().value(0).toString(), u"YouTube yt: "_s + message);
	// The target stays live with its stream even though no broadcast is live on YouTube.
	QVERIFY(target(u"yt"_s).statusMessage.startsWith(u"YouTube archive rotation failed: "_s));
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
}

// QTEST_MAIN supplies main() for this test class, and the .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(OutputManagerYouTubeRotationTest)
#include "tst_OutputManagerYouTubeRotation.moc"
