// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/YouTubeEngineTest.hpp>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

// After RTMP connects: the broadcast taken through testing to live, waiting for YouTube, and the watch of a live
// broadcast after a reconnect and of one that goes live late. Against fakes of Google's token endpoint, the Data
// API and the comment viewer, with a real output.
class OutputManagerYouTubeTransitionsTest : public QObject, private YouTubeEngineTest {
	Q_OBJECT

private Q_SLOTS:
	// As in the start tests, the host lives for the class, and begin and end bracket each test
	// function.
	void initTestCase() { startHost(); }
	void cleanupTestCase() { stopHost(); }
	void init() { begin(); }
	void cleanup() { end(); }

	void preferredBroadcastWithoutSignalIsAwaitedAfterRtmp_data();
	void preferredBroadcastWithoutSignalIsAwaitedAfterRtmp();
	void onlyCompletedBroadcastsAfterRtmpMeanNoBroadcastYet();
	void liveCheckBringsTheBroadcastLive_data();
	void liveCheckBringsTheBroadcastLive();
	void autoStartIsAwaitedNeverForced_data();
	void autoStartIsAwaitedNeverForced();
	void refusedTransitionsEndTheStartButNotTheStream_data();
	void refusedTransitionsEndTheStartButNotTheStream();
	void aLateGoLiveAfterTheStartGaveUpIsNoticed_data();
	void aLateGoLiveAfterTheStartGaveUpIsNoticed();
	void aReconnectLooksAtTheLiveBroadcastOnce_data();
	void aReconnectLooksAtTheLiveBroadcastOnce();
};

// With "ready" the check waits 5000 ms at a time for the signal, then tests and goes live with
// 3000 ms rechecks. With "complete" the preferred broadcast is polled every 2000 ms, and after the
// fifth wait the start gives up in NeedsAttention, though video keeps flowing.
void OutputManagerYouTubeTransitionsTest::preferredBroadcastWithoutSignalIsAwaitedAfterRtmp_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<int>("waits");
	QTest::addColumn<QList<int>>("delays");
	QTest::addColumn<QString>("failure");

	// Until the signal shows, the wait repeats; then the broadcast is tested and taken live.
	QTest::newRow("listed, no signal yet") << u"ready"_s << 1 << QList<int>{5000, 5000, 3000, 3000} << QString();
	QTest::newRow("ended") << u"complete"_s << 4 << QList<int>{2000, 2000, 2000, 2000, 2000}
			       << u"YouTube broadcast start blocked: selected broadcast unavailable. Choose another "
				  u"broadcast in VRX Streaming."_s;
}

void OutputManagerYouTubeTransitionsTest::preferredBroadcastWithoutSignalIsAwaitedAfterRtmp()
{
	QFETCH(QString, lifeCycle);
	QFETCH(int, waits);
	QFETCH(QList<int>, delays);
	QFETCH(QString, failure);
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, lifeCycle, u"s1"_s});
	add(youtube(u"yt"_s));
	// The session is bound to broadcast01 and its key, as after RTMP connected with that broadcast
	// preferred.
	const quint64 session =
		OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, u"broadcast01"_s, u"key-one"_s);

	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, 0);
	// The stream turns active only after `waits` waits have run and the next one is pending.
	QVERIFY(drive([&] { return clock_.firedDelays.size() == waits && !clock_.timers.empty(); }));
	// While it is waited for, an ended preferred broadcast shows SwitchingToLive and a ready one
	// WaitingForSignal.
	QCOMPARE(status(u"yt"_s).phase,
		 lifeCycle == u"ready" ? YouTubePhase::WaitingForSignal : YouTubePhase::SwitchingToLive);
	api_->setStreamActive(u"s1"_s, true);
	QVERIFY(drive([&] {
		return !target(u"yt"_s).statusMessage.isEmpty() || status(u"yt"_s).phase == YouTubePhase::Live;
	}));

	QCOMPARE(clock_.firedDelays, delays);
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(status(u"yt"_s).phase, failure.isEmpty() ? YouTubePhase::Live : YouTubePhase::NeedsAttention);
	// Whatever the outcome, the target stays Live.
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY(!youtubeSession().requestInFlight);
}

// With only completed broadcasts, the check treats it as no broadcast yet and keeps waiting 5000
// ms at a time for a signal that never comes.
void OutputManagerYouTubeTransitionsTest::onlyCompletedBroadcastsAfterRtmpMeanNoBroadcastYet()
{
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"complete"_s, u"s1"_s});
	add(youtube(u"yt"_s));
	const quint64 session =
		OutputManagerTestAccess::connectYouTubeSession(*manager_, u"yt"_s, QString(), u"key-one"_s);

	manager_->youtube().runYouTubeApiStartCheck(u"yt"_s, session, 0);
	QVERIFY(settled(u"yt"_s));
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::WaitingForSignal);
	QCOMPARE(status(u"yt"_s).phaseText, u"RTMP connected - waiting for YouTube signal"_s);
	// pendingDelays lists the timers not yet fired.
	QCOMPARE(clock_.pendingDelays(), QList<int>{5000});
	// Completed broadcasts are never asked for in the listings.
	QVERIFY(!broadcastStatusesListed(*api_).contains(u"completed"_s));

	QVERIFY(drive([&] { return !target(u"yt"_s).statusMessage.isEmpty(); }, 30));
	QCOMPARE(target(u"yt"_s).statusMessage, u"YouTube API start failed: YouTube stream did not become active."_s);
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::StartInStudio);
	// Twenty-one waits of 5000 ms come to 105000 ms, below the 120000 ms limit, so the count of
	// attempts ends the wait.
	QCOMPARE(clock_.firedDelays, QList<int>(21, 5000));
	QVERIFY(!youtubeSession().requestInFlight);
}

// Rows: with the monitor stream on, testing comes before live, and without it only live is asked
// for. An errorStreamInactive or redundantTransition refusal repeats testing after a 3000 or 2000
// ms recheck. A lag of two listings shows each waiting message twice.
void OutputManagerYouTubeTransitionsTest::liveCheckBringsTheBroadcastLive_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<bool>("monitor");
	QTest::addColumn<QString>("refusal"); // of the first transition
	QTest::addColumn<QStringList>("transitions");
	QTest::addColumn<QString>("phaseText"); // seen on the way
	QTest::addColumn<int>("recheckMs");     // after it
	QTest::addColumn<int>("lag");           // listings before an accepted transition takes effect

	QTest::newRow("monitor on") << u"ready"_s << true << QString() << QStringList{u"testing"_s, u"live"_s}
				    << u"YouTube monitor is testing"_s << 3000 << 0;
	QTest::newRow("monitor off") << u"ready"_s << false << QString() << QStringList{u"live"_s}
				     << u"YouTube accepted the live transition - confirming status"_s << 3000 << 0;
	QTest::newRow("already live") << u"live"_s << true << QString() << QStringList()
				      << u"YouTube broadcast is live"_s << 0 << 0;
	QTest::newRow("stream inactive, then active")
		<< u"ready"_s << true << u"errorStreamInactive"_s << QStringList{u"testing"_s, u"testing"_s, u"live"_s}
		<< u"YouTube stream signal changed - checking again"_s << 3000 << 0;
	QTest::newRow("redundant transition")
		<< u"ready"_s << true << u"redundantTransition"_s << QStringList{u"testing"_s, u"testing"_s, u"live"_s}
		<< u"YouTube transition is already processing - confirming status"_s << 2000 << 0;
	// While YouTube switches, the check waits and asks for nothing.
	QTest::newRow("YouTube takes its time")
		<< u"ready"_s << true << QString() << QStringList{u"testing"_s, u"live"_s}
		<< u"YouTube is switching to live"_s << 3000 << 2;
}

void OutputManagerYouTubeTransitionsTest::liveCheckBringsTheBroadcastLive()
{
	QFETCH(QString, lifeCycle);
	QFETCH(bool, monitor);
	QFETCH(QString, refusal);
	QFETCH(QStringList, transitions);
	QFETCH(QString, phaseText);
	QFETCH(int, recheckMs);
	QFETCH(int, lag);
	FakeWebServer viewer;
	QVERIFY2(listenAsViewer(viewer), qPrintable(viewer.errorString()));
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	if (!refusal.isEmpty()) {
		api_->failNext(u"liveBroadcasts/transition"_s, FakeYouTube::apiError(403, u"Refused"_s, {refusal}));
	}
	api_->setTransitionLag(lag);
	api_->addStream({u"s1"_s, u"live-key"_s});
	FakeYouTube::Broadcast broadcast{u"broadcast01"_s, lifeCycle, u"s1"_s};
	broadcast.monitorStream = monitor;
	api_->addBroadcast(broadcast);
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	QStringList phaseTexts;
	// scope is the connection's context object, so the connection ends when scope is destroyed at
	// the end of the test and the lambda never runs with dangling references.
	const QObject scope;
	// Each runtime change records the phase text, so states passed on the way can be checked
	// afterwards.
	connect(manager_, &OutputManager::targetRuntimeChanged, &scope,
		[&] { phaseTexts.append(status(u"yt"_s).phaseText); });
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= YouTubePhase::Live; }));

	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live"_s);
	QStringList expected;
	// The fake records transitions with the broadcast id as prefix.
	for (const QString &to : transitions) {
		expected.append(u"broadcast01:"_s + to);
	}
	QCOMPARE(transitionsRequested(*api_), expected);
	QCOMPARE(lifeCycleOf(*api_, u"broadcast01"_s), u"live"_s);
	QVERIFY2(phaseTexts.contains(phaseText), qPrintable(phaseTexts.join(u" | "_s)));
	if (recheckMs > 0) {
		QVERIFY(clock_.firedDelays.contains(recheckMs));
	}
	// Each switching state is reported as a waiting message once per listing it lasts: twice with
	// the lag, never without it.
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
	QVERIFY(!youtubeSession().requestInFlight);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QCOMPARE(messages.last().value(0).toString(), u"YouTube yt: YouTube broadcast is already live."_s);
	// The comment viewer is told once that broadcast01 went live.
	QVERIFY(waitUntil([&] { return !notifiedBroadcasts(viewer).isEmpty(); }, kWaitMs));
	QCOMPARE(notifiedBroadcasts(viewer), QStringList{u"broadcast01"_s});
	QVERIFY2(rtmp.waitForStream(u"live-key"_s, kWaitMs), qPrintable(rtmp.error()));
	if (!transitions.isEmpty()) {
		// The first transition request names the broadcast and the status it should move to, in
		// this order.
		const QList<QPair<QString, QString>> query = {{u"part"_s, u"id,snippet,contentDetails,status"_s},
							      {u"id"_s, u"broadcast01"_s},
							      {u"broadcastStatus"_s, transitions.first()}};
		QCOMPARE(api_->requests(u"liveBroadcasts/transition"_s).first().query.queryItems(QUrl::FullyDecoded),
			 query);
	}
}

// Rows: YouTube takes the Auto-start broadcast live, or never does.
void OutputManagerYouTubeTransitionsTest::autoStartIsAwaitedNeverForced_data()
{
	QTest::addColumn<bool>("goesLive");

	QTest::newRow("YouTube takes it live") << true;
	QTest::newRow("YouTube never does") << false;
}

void OutputManagerYouTubeTransitionsTest::autoStartIsAwaitedNeverForced()
{
	QFETCH(bool, goesLive);
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	api_->addStream({u"s1"_s, u"auto-key"_s});
	FakeYouTube::Broadcast broadcast{u"broadcast01"_s, u"ready"_s, u"s1"_s};
	broadcast.autoStart = true;
	api_->addBroadcast(broadcast);
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// Three 3000 ms rechecks pass before the Auto-start wait is looked at.
	QVERIFY(drive([&] { return clock_.firedDelays.count(3000) == 3 && !youtubeSession().requestInFlight; }));
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube Auto-start is enabled - waiting for live"_s);
	const qint64 waitingSince = youtubeSession().autoStartWaitSinceMs;
	// The wait began during those rechecks, on the fake clock.
	QVERIFY(waitingSince > 0 && waitingSince < clock_.nowMs);
	if (goesLive) {
		api_->setLifeCycle(u"broadcast01"_s, u"live"_s);
	}
	QVERIFY(drive(
		[&] {
			return status(u"yt"_s).phase == YouTubePhase::Live ||
			       status(u"yt"_s).phase == YouTubePhase::StartInStudio;
		},
		120));

	// The broadcast is YouTube's to switch: never a transition, however long the wait.
	QVERIFY(transitionsRequested(*api_).isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	if (goesLive) {
		QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
		// Going live clears the Auto-start wait mark.
		QCOMPARE(youtubeSession().autoStartWaitSinceMs, qint64(0));
		return;
	}
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::StartInStudio);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube Auto-start is still pending - check YouTube Studio"_s);
	// The start gave up just after 300000 ms of waiting, within one 3000 ms recheck of that limit.
	QVERIFY(clock_.nowMs - waitingSince > 300000);
	QVERIFY(clock_.nowMs - waitingSince <= 303000);
	QCOMPARE(clock_.pendingDelays(), QList<int>{kGoLiveWatchMs}); // no re-check, only the watch for a late go-live
	QVERIFY2(rtmp.waitForStream(u"auto-key"_s, kWaitMs), qPrintable(rtmp.error()));
}

// Rows: a 400 invalidTransition ends the start at once after one request; one 503 is retried after
// 1000 ms; seven 503s meet the first try and its five retries, so six requests are made and the
// seventh queued reply is never used.
void OutputManagerYouTubeTransitionsTest::refusedTransitionsEndTheStartButNotTheStream_data()
{
	QTest::addColumn<FakeReply>("reply");
	QTest::addColumn<int>("times");       // the reply comes this often in a row
	QTest::addColumn<QString>("failure"); // empty: the broadcast goes live after a retry
	QTest::addColumn<int>("requests");    // transitions to testing asked for

	QTest::newRow("refused")
		<< FakeYouTube::apiError(400, u"Bad transition"_s, {u"invalidTransition"_s}) << 1
		<< u"YouTube broadcast testing failed: HTTP 400: Bad transition (invalidTransition) [invalidTransition]"_s
		<< 1;
	QTest::newRow("busy once") << FakeReply::text(503, "busy") << 1 << QString() << 2;
	// The lookups before it pass every time; the transition's own five retries still run out.
	QTest::newRow("busy every time") << FakeReply::text(503, "busy") << 7
					 << u"YouTube broadcast testing failed: HTTP 503: busy"_s << 6;
}

void OutputManagerYouTubeTransitionsTest::refusedTransitionsEndTheStartButNotTheStream()
{
	QFETCH(FakeReply, reply);
	QFETCH(int, times);
	QFETCH(QString, failure);
	QFETCH(int, requests);
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	// Each queued reply answers one transition request in turn.
	for (int i = 0; i < times; ++i) {
		api_->failNext(u"liveBroadcasts/transition"_s, reply);
	}
	api_->addStream({u"s1"_s, u"refused-key"_s});
	api_->addBroadcast({u"broadcast01"_s, u"ready"_s, u"s1"_s});
	add(youtubeTarget(u"yt"_s, rtmp.serverUrl()));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return status(u"yt"_s).phase >= YouTubePhase::Live; }));

	// The output is live in every row, even when the start fails.
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	QVERIFY2(rtmp.waitForStream(u"refused-key"_s, kWaitMs), qPrintable(rtmp.error()));
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(transitionsRequested(*api_).count(u"broadcast01:testing"_s), requests);
	if (failure.isEmpty()) {
		QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
		QVERIFY(clock_.firedDelays.contains(1000));
		QVERIFY(logContains(LogLevel::Warning,
				    u"YouTube yt: YouTube broadcast transition request will retry in "
				    u"1000 ms (HTTP 503, retry 1/5)."_s));
		return;
	}
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::NeedsAttention);
	QCOMPARE(status(u"yt"_s).detail, failure);
	// Once testing has failed, live is never asked for.
	QCOMPARE(transitionsRequested(*api_), QStringList(requests, u"broadcast01:testing"_s));
	QCOMPARE(messages.last().value(0).toString(),
		 u"YouTube yt: YouTube RTMP is connected. YouTube API start needs attention."_s);
	// The warning names the HTTP status of the final reply.
	QVERIFY(logContains(LogLevel::Warning, u"YouTube yt: YouTube transition to testing failed for broadcast "
					       u"...cast01 (HTTP %1)."_s.arg(reply.status)));
	QVERIFY(!youtubeSession().requestInFlight);
	QCOMPARE(clock_.pendingDelays(), QList<int>{kGoLiveWatchMs}); // no retry, only the watch for a late go-live
}

// Rows: the start gave up because its transition was refused, or because Auto-start never came.
void OutputManagerYouTubeTransitionsTest::aLateGoLiveAfterTheStartGaveUpIsNoticed_data()
{
	QTest::addColumn<bool>("autoStart");
	QTest::addColumn<YouTubePhase>("phase"); // where the start gave up

	QTest::newRow("transition refused") << false << YouTubePhase::NeedsAttention;
	QTest::newRow("Auto-start never came") << true << YouTubePhase::StartInStudio;
}

void OutputManagerYouTubeTransitionsTest::aLateGoLiveAfterTheStartGaveUpIsNoticed()
{
	QFETCH(bool, autoStart);
	QFETCH(YouTubePhase, phase);
	FakeWebServer viewer;
	QVERIFY2(listenAsViewer(viewer), qPrintable(viewer.errorString()));
	RtmpServer rtmp;
	QVERIFY2(startPublishing(rtmp), qPrintable(rtmp.error()));
	api_->addStream({u"s1"_s, u"late-key"_s});
	FakeYouTube::Broadcast broadcast{u"broadcast01"_s, u"ready"_s, u"s1"_s};
	broadcast.autoStart = autoStart;
	api_->addBroadcast(broadcast);
	// The one transition request is refused with 400, so a broadcast without Auto-start ends in
	// NeedsAttention.
	api_->failNext(u"liveBroadcasts/transition"_s,
		       FakeYouTube::apiError(400, u"Bad transition"_s, {u"invalidTransition"_s}));
	OutputTarget rotating = youtubeTarget(u"yt"_s, rtmp.serverUrl());
	// Archive rotation mode adds a rotation timer once the broadcast is live, checked at the end.
	rotating.youtubeBroadcastMode = YouTubeBroadcastMode::ArchiveRotation;
	add(rotating);
	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return status(u"yt"_s).phase == phase && !youtubeSession().requestInFlight; }, 120));
	// The only timer left is the go-live watch.
	QVERIFY(clock_.timers.size() == 1);
	const QStringList transitions = transitionsRequested(*api_);

	// Ten minutes of one lookup a minute, while the broadcast is not live.
	const qsizetype listsBefore = api_->requests(u"liveBroadcasts"_s, "GET").size();
	// Each firing of the watch makes one lookup by id and schedules the next watch, while the
	// phase stays where the start gave up.
	for (int minute = 0; minute < 10; ++minute) {
		QCOMPARE(clock_.pendingDelays(), QList<int>{kGoLiveWatchMs});
		QVERIFY(clock_.fireNext());
		QVERIFY(settled(u"yt"_s));
	}
	const QList<FakeRequest> lookups = api_->requests(u"liveBroadcasts"_s, "GET").mid(listsBefore);
	QCOMPARE(lookups.size(), 10);
	QCOMPARE(lookups.first().query.queryItemValue(u"id"_s), u"broadcast01"_s);
	QCOMPARE(status(u"yt"_s).phase, phase);

	// Then it goes live in YouTube Studio, or by its late Auto-start.
	const qint64 liveAtMs = clock_.nowMs + kGoLiveWatchMs;
	api_->setLiveStartTime(isoTime(liveAtMs));
	api_->setLifeCycle(u"broadcast01"_s, u"live"_s);
	QVERIFY(clock_.fireNext());
	QVERIFY(settled(u"yt"_s));

	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
	QCOMPARE(status(u"yt"_s).phaseText, u"YouTube broadcast is live"_s);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	// Going live this way requests no transition.
	QCOMPARE(transitionsRequested(*api_), transitions);
	QVERIFY(waitUntil([&] { return !notifiedBroadcasts(viewer).isEmpty(); }, kWaitMs));
	QCOMPARE(notifiedBroadcasts(viewer), QStringList{u"broadcast01"_s});
	// The rotation counts from the broadcast's own start; the watch is over.
	QCOMPARE(clock_.pendingDelays(), QList<int>{41400000 - int(clock_.nowMs - liveAtMs)});
	// No second notification follows within 300 ms.
	QVERIFY(!waitUntil([&] { return notifiedBroadcasts(viewer).size() > 1; }, 300));
}

// Rows: the broadcast that was live before a reconnect is still live, completed or deleted, in
// normal and in archive-rotation mode.
void OutputManagerYouTubeTransitionsTest::aReconnectLooksAtTheLiveBroadcastOnce_data()
{
	QTest::addColumn<bool>("splitting"); // archive-rotation mode
	QTest::addColumn<QString>("answer"); // the live broadcast's life cycle after the reconnect; empty: deleted
	QTest::addColumn<QString>("phaseText");

	const bool single = false;
	const bool rotating = true;
	const QString ended = u"YouTube ended the broadcast while the stream reconnected"_s;
	QTest::newRow("still live") << single << u"live"_s << u"YouTube broadcast is live"_s;
	QTest::newRow("still live, splitting") << rotating << u"live"_s << u"YouTube broadcast is live"_s;
	QTest::newRow("completed") << single << u"complete"_s << ended;
	QTest::newRow("deleted") << single << QString() << ended;
	QTest::newRow("completed, splitting")
		<< rotating << u"complete"_s << u"YouTube broadcast is live - archive split complete"_s;
	QTest::newRow("deleted, splitting")
		<< rotating << QString() << u"YouTube broadcast is live - archive split complete"_s;
}

void OutputManagerYouTubeTransitionsTest::aReconnectLooksAtTheLiveBroadcastOnce()
{
	QFETCH(bool, splitting);
	QFETCH(QString, answer);
	QFETCH(QString, phaseText);
	RtmpServer rtmp;
	// startLive brings the target live in the row's mode; the broadcast it uses is livecast001.
	QVERIFY(startLive(rtmp, splitting ? YouTubeBroadcastMode::ArchiveRotation : YouTubeBroadcastMode::Normal));
	const QStringList transitionsBefore = transitionsRequested(*api_);
	const qsizetype listsBefore = api_->requests(u"liveBroadcasts"_s, "GET").size();
	// The live broadcast is changed or deleted on YouTube's side before the reconnect.
	if (answer.isEmpty()) {
		api_->removeBroadcast(u"livecast001"_s);
	} else {
		api_->setLifeCycle(u"livecast001"_s, answer);
	}
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	reconnect();
	// Drive until the row's phase text shows and no request is in flight.
	QVERIFY(drive([&] { return status(u"yt"_s).phaseText == phaseText && !youtubeSession().requestInFlight; }));

	QCOMPARE(target(u"yt"_s).status, TargetStatus::Live);
	// The stream keeps the same key through the reconnect.
	QVERIFY2(rtmp.waitForStream(u"rotation-key"_s, kWaitMs), qPrintable(rtmp.error()));
	const QList<FakeRequest> lists = api_->requests(u"liveBroadcasts"_s, "GET").mid(listsBefore);
	QVERIFY(!lists.isEmpty());
	// The first lookup after the reconnect asks for the live broadcast by its id.
	QCOMPARE(lists.first().query.queryItemValue(u"id"_s), u"livecast001"_s);
	if (answer == u"live") {
		// One look, and nothing asked of YouTube to change.
		QCOMPARE(lists.size(), 1);
		QCOMPARE(status(u"yt"_s).phase, YouTubePhase::Live);
		QCOMPARE(transitionsRequested(*api_), transitionsBefore);
		QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
		return;
	}
	// In normal mode an ended or deleted broadcast is left to the user: no transition and no new
	// broadcast.
	if (!splitting) {
		QCOMPARE(status(u"yt"_s).phase, YouTubePhase::NeedsAttention);
		// The status message is the phase text with a full stop.
		QCOMPARE(target(u"yt"_s).statusMessage, phaseText + u'.');
		QCOMPARE(messages.last().value(0).toString(),
			 u"YouTube yt: %1. Stop and start the target to go live on a new broadcast."_s.arg(phaseText));
		QCOMPARE(transitionsRequested(*api_), transitionsBefore);
		QVERIFY(api_->requests(u"liveBroadcasts"_s, "POST").isEmpty());
		return;
	}
	// The next part took over at once on the same stream; there was nothing left to complete.
	QCOMPARE(transitionsRequested(*api_), transitionsBefore + QStringList{u"newcast0001:live"_s});
	// The new part is bound to the same stream, s1.
	QCOMPARE(api_->requests(u"liveBroadcasts/bind"_s).first().query.queryItemValue(u"streamId"_s), u"s1"_s);
	QCOMPARE(lifeCycleOf(*api_, u"newcast0001"_s), u"live"_s);
	QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
	QCOMPARE(youtubeSession().liveBroadcastId, u"newcast0001"_s);
	// The rotation part count moves on to 3.
	QCOMPARE(youtubeSession().rotationPart, 3);
	QVERIFY(target(u"yt"_s).statusMessage.isEmpty());
}

QTEST_MAIN(OutputManagerYouTubeTransitionsTest)
#include "tst_OutputManagerYouTubeTransitions.moc"
