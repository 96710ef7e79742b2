// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/YouTubeEngineTest.hpp>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

// A YouTube start with no broadcast ready: a new broadcast modelled on the most recent completed one and bound to
// its stream, or no video at all. Against fakes of Google's token endpoint, the Data API and the comment viewer,
// with a real output.
class OutputManagerYouTubeCreationTest : public QObject, private YouTubeEngineTest {
	Q_OBJECT

private Q_SLOTS:
	// QtTest calls initTestCase and cleanupTestCase once for the whole class, and init and cleanup
	// around every data row, so work that each row needs afresh belongs in begin and end.
	void initTestCase() { startHost(); }
	void cleanupTestCase() { stopHost(); }
	void init() { begin(); }
	void cleanup() { end(); }

	void reuseCreatesABroadcastBoundToTheCompletedOnesStream_data();
	void reuseCreatesABroadcastBoundToTheCompletedOnesStream();
	void aRestartedChainForgetsTheCompletedListing();
	void pageCapBlocksScheduledListsButNotCompletedOnes_data();
	void pageCapBlocksScheduledListsButNotCompletedOnes();
	void withoutAUsableBroadcastNoVideoIsSent_data();
	void withoutAUsableBroadcastNoVideoIsSent();
};

void OutputManagerYouTubeCreationTest::reuseCreatesABroadcastBoundToTheCompletedOnesStream_data()
{
	// Each row lists replies queued ahead of the fake's normal answers; an empty list lets the
	// bind or delete call get the fake's ordinary reply.
	QTest::addColumn<QList<FakeReply>>("bindReplies");
	QTest::addColumn<QList<FakeReply>>("deleteReplies");
	QTest::addColumn<QString>("failure"); // empty: the new broadcast is streamed to

	// The bind reply reports the new broadcast on stream s9 instead of s1, so the binding cannot
	// be confirmed even though the call itself returned 200.
	const FakeReply elsewhere = FakeReply::json(
		200, QJsonDocument(FakeYouTube::broadcastResource({u"newcast0001"_s, u"ready"_s, u"s9"_s})));
	const FakeReply forbidden = FakeYouTube::apiError(403, u"Forbidden"_s, {u"forbidden"_s});
	const QString bindFailed =
		u"YouTube previous broadcast reuse failed while binding the reusable stream: HTTP 403: Forbidden "
		u"(forbidden) [forbidden]"_s;
	// The rows step through the failures in turn: none, a bind that names the wrong stream, a
	// refused bind, and a refused bind whose clean-up delete also fails. The last message is the
	// bind message with the clean-up text appended.
	QTest::newRow("bound") << QList<FakeReply>() << QList<FakeReply>() << QString();
	QTest::newRow("bind names another stream")
		<< QList<FakeReply>{elsewhere} << QList<FakeReply>()
		<< u"YouTube previous broadcast reuse failed: the new broadcast binding could not be confirmed."_s;
	QTest::newRow("bind refused") << QList<FakeReply>{forbidden} << QList<FakeReply>() << bindFailed;
	QTest::newRow("clean-up fails too")
		<< QList<FakeReply>{forbidden} << QList<FakeReply>{FakeReply::text(500, "gone")}
		<< bindFailed + u" Cleanup of the unused broadcast also failed: HTTP 500: gone"_s;
}

void OutputManagerYouTubeCreationTest::reuseCreatesABroadcastBoundToTheCompletedOnesStream()
{
	QFETCH(QList<FakeReply>, bindReplies);
	QFETCH(QList<FakeReply>, deleteReplies);
	QFETCH(QString, failure);
	// The bind replies are keyed by path alone, while the delete key names its method, because the
	// broadcast list and insert share the liveBroadcasts path.
	for (const FakeReply &reply : bindReplies) {
		api_->failNext(u"liveBroadcasts/bind"_s, reply);
	}
	for (const FakeReply &reply : deleteReplies) {
		api_->failNext(u"DELETE liveBroadcasts"_s, reply);
	}
	api_->addStream({u"s1"_s, u"reuse-key"_s});
	// The leading and trailing spaces in the completed broadcast's title check that the copied
	// title is trimmed; the snippet check below expects "Evening show".
	FakeYouTube::Broadcast completed{u"oldcast0001"_s, u"complete"_s, u"s1"_s};
	completed.title = u" Evening show "_s;
	completed.description = u"Every evening"_s;
	completed.actualEndTime = u"2026-01-02T10:00:00Z"_s;
	api_->addBroadcast(completed);
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// A failing row ends when the runtime is removed, and the bound row ends once RTMP has
	// started, so one wait serves all four rows.
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s) || logCount(u"starting RTMP output"_s) == 1; }));

	const QList<FakeRequest> inserts = api_->requests(u"liveBroadcasts"_s, "POST");
	QCOMPARE(inserts.size(), 1);
	QCOMPARE(inserts[0].query.queryItemValue(u"part"_s), u"snippet,status,contentDetails"_s);
	const QJsonObject body = QJsonDocument::fromJson(inserts[0].body).object();
	const QJsonObject snippet = body.value(u"snippet"_s).toObject();
	QCOMPARE(snippet.value(u"title"_s).toString(), u"Evening show"_s);
	QCOMPARE(snippet.value(u"description"_s).toString(), u"Every evening"_s);
	// The new broadcast is scheduled five seconds after the fake clock's current time, so the
	// expected value comes from clock_ rather than from wall time.
	QCOMPARE(snippet.value(u"scheduledStartTime"_s).toString(), isoTime(clock_.nowMs + 5000));
	QCOMPARE(body.value(u"status"_s).toObject().value(u"privacyStatus"_s).toString(), u"unlisted"_s);
	const QList<FakeRequest> binds = api_->requests(u"liveBroadcasts/bind"_s);
	QCOMPARE(binds.size(), 1);
	// QList comparison is ordered, so the bind must send part, id and streamId in exactly this
	// order. The id is newcast0001, the same id that the "bind names another stream" reply uses.
	const QList<QPair<QString, QString>> bindQuery = {{u"part"_s, u"id,snippet,contentDetails,status"_s},
							  {u"id"_s, u"newcast0001"_s},
							  {u"streamId"_s, u"s1"_s}};
	QCOMPARE(binds[0].query.queryItems(QUrl::FullyDecoded), bindQuery);
	const QList<FakeRequest> deletes = api_->requests(u"liveBroadcasts"_s, "DELETE");
	if (failure.isEmpty()) {
		// The new broadcast is the one chosen, and the video goes to the completed one's stream.
		QVERIFY(deletes.isEmpty());
		// QVERIFY2 prints the unexpected status message when the check fails, which shows why the
		// start went wrong.
		QVERIFY2(target(u"yt"_s).statusMessage.isEmpty(), qPrintable(target(u"yt"_s).statusMessage));
		QCOMPARE(status(u"yt"_s).youtubeBroadcastId, u"newcast0001"_s);
		// The runtime streams with the key of s1, the stream bound to the completed broadcast, and
		// not with any key the target had before.
		QCOMPARE(runtime().streamKeyOverride, u"reuse-key"_s);
		QVERIFY2(rtmp_->waitForStream(u"reuse-key"_s, kWaitMs), qPrintable(rtmp_->error()));
		return;
	}
	// No video went anywhere, and the broadcast made for it is gone again (when YouTube allowed).
	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::NeedsAttention);
	QCOMPARE(deletes.size(), 1);
	QCOMPARE(deletes[0].query.queryItemValue(u"id"_s), u"newcast0001"_s);
	// The new broadcast is gone only when no delete failure was queued. In the "clean-up fails
	// too" row the delete returns 500, so the broadcast remains.
	QCOMPARE(api_->broadcast(u"newcast0001"_s).isEmpty(), deleteReplies.isEmpty());
	QVERIFY(logContains(LogLevel::Warning, u"YouTube previous broadcast reuse failed after creating a broadcast; "
					       u"removing the unused broadcast before reporting the error."_s));
}

void OutputManagerYouTubeCreationTest::aRestartedChainForgetsTheCompletedListing()
{
	api_->addStream({u"s1"_s, u"key-one"_s});
	api_->addBroadcast({u"broadcast01"_s, u"complete"_s, u"s1"_s});
	// The first attempt stops at the stream list with HTTP 503. This happens after the upcoming,
	// active and completed listings, which the check below confirms in that order.
	api_->failNext(u"liveStreams"_s, FakeReply::text(503, "busy"));
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// A timer on the fake clock shows that a retry has been scheduled; drive then runs that retry.
	QVERIFY(waitUntil([&] { return !clock_.timers.empty(); }, kWaitMs));
	QVERIFY(settled(u"yt"_s));
	QCOMPARE(broadcastStatusesListed(*api_), (QStringList{u"upcoming"_s, u"active"_s, u"completed"_s}));
	// Meanwhile a broadcast was scheduled: the retried chain finds it and must not treat it as a completed one.
	api_->addStream({u"s2"_s, u"key-two"_s});
	api_->addBroadcast({u"broadcast02"_s, u"ready"_s, u"s2"_s});
	QVERIFY(drive([&] {
		return logCount(u"YouTube preflight selected broadcast"_s) == 1 ||
		       !target(u"yt"_s).statusMessage.isEmpty();
	}));

	QVERIFY2(target(u"yt"_s).statusMessage.isEmpty(), qPrintable(target(u"yt"_s).statusMessage));
	QCOMPARE(manager_->findRuntime(u"yt"_s)->streamKeyOverride, u"key-two"_s);
}

void OutputManagerYouTubeCreationTest::pageCapBlocksScheduledListsButNotCompletedOnes_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<QString>("listed");
	QTest::addColumn<QString>("failure");

	QTest::newRow("upcoming")
		<< u"ready"_s << u"upcoming"_s
		<< u"YouTube broadcast lookup blocked: the upcoming broadcast list exceeded 10 pages. "
		   u"Narrow or remove old scheduled broadcasts, then retry."_s;
	QTest::newRow("completed") << u"complete"_s << u"completed"_s << QString();
}

void OutputManagerYouTubeCreationTest::pageCapBlocksScheduledListsButNotCompletedOnes()
{
	QFETCH(QString, lifeCycle);
	QFETCH(QString, listed);
	QFETCH(QString, failure);
	// With a page size of one, the twelve broadcasts need twelve pages, which is more than the
	// ten-page cap. The lookup therefore reaches the cap in both rows.
	api_->setPageSize(1);
	api_->addStream({u"s1"_s, u"key-one"_s});
	for (int i = 0; i < 12; ++i) {
		// The ids run broadcast00 to broadcast11, and their end times are days 01 to 12, padded to
		// two digits by arg's field width and fill character.
		FakeYouTube::Broadcast broadcast{u"broadcast%1"_s.arg(i, 2, 10, QChar(u'0')), lifeCycle, u"s1"_s};
		broadcast.actualEndTime = u"2026-01-%1T10:00:00Z"_s.arg(i + 1, 2, 10, QChar(u'0'));
		api_->addBroadcast(broadcast);
	}
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s) || logCount(u"starting RTMP output"_s) == 1; }));

	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	// Exactly ten pages of the listed status are requested in both rows. For upcoming broadcasts
	// this blocks the start; for completed ones the lookup continues with what it has read.
	QCOMPARE(broadcastStatusesListed(*api_).count(listed), 10);
	if (lifeCycle == u"complete") {
		// The most recent of the pages read serves as the model.
		QVERIFY(logContains(LogLevel::Info,
				    u"YouTube yt: Creating a new YouTube broadcast from the most recent "
				    u"reusable completed broadcast before RTMP starts."_s));
		// Only one stream listing is made, which shows that the lookup finished after the cap and
		// went on to pick the stream.
		QCOMPARE(api_->requests(u"liveStreams"_s).size(), 1);
	}
}

void OutputManagerYouTubeCreationTest::withoutAUsableBroadcastNoVideoIsSent_data()
{
	// The broadcast rows all use stream s1. The reusable column sets that stream's reusable flag,
	// and a non-empty viewerReply starts a fake comment viewer that answers with it.
	QTest::addColumn<QList<FakeYouTube::Broadcast>>("broadcasts"); // all on stream "s1"
	QTest::addColumn<bool>("reusable");                            // stream "s1"
	QTest::addColumn<QByteArray>("viewerReply");                   // empty: no comment viewer
	QTest::addColumn<QString>("failure");

	FakeYouTube::Broadcast completed{u"broadcast01"_s, u"complete"_s, u"s1"_s};
	// The two rows with a broadcast01 are separate: one has only a completed broadcast, the other
	// a ready one with Auto-start.
	FakeYouTube::Broadcast autoStarting{u"broadcast01"_s, u"ready"_s, u"s1"_s};
	autoStarting.autoStart = true;
	const FakeYouTube::Broadcast prepared{u"broadcast02"_s, u"ready"_s, u"s1"_s};
	QTest::newRow("no broadcasts at all")
		<< QList<FakeYouTube::Broadcast>() << true << QByteArray() << kNothingFound;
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

void OutputManagerYouTubeCreationTest::withoutAUsableBroadcastNoVideoIsSent()
{
	QFETCH(QList<FakeYouTube::Broadcast>, broadcasts);
	QFETCH(bool, reusable);
	QFETCH(QByteArray, viewerReply);
	QFETCH(QString, failure);
	// The viewer listens only in the Auto-start row. The other rows keep the endpoints begin set,
	// so no comment viewer is asked for a choice.
	FakeWebServer viewer;
	if (!viewerReply.isEmpty()) {
		QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
		viewer.route("GET", youtubeBroadcastSelectionUrl(viewer.url()).path(),
			     FakeReply::text(200, viewerReply));
		// The API and token URLs are passed again unchanged so that only the viewer endpoint moves
		// to the local fake server.
		OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(),
							     viewer.url());
	}
	FakeYouTube::Stream stream{u"s1"_s, u"key-one"_s};
	stream.reusable = reusable;
	api_->addStream(stream);
	for (const FakeYouTube::Broadcast &broadcast : broadcasts) {
		api_->addBroadcast(broadcast);
	}
	add(youtube(u"yt"_s));

	QVERIFY(manager_->startTarget(u"yt"_s));
	// Every row fails before RTMP, so the wait ends once the runtime has been removed.
	QVERIFY(drive([&] { return !manager_->findRuntime(u"yt"_s); }));

	QCOMPARE(target(u"yt"_s).statusMessage, failure);
	QCOMPARE(target(u"yt"_s).status, TargetStatus::Error);
	QCOMPARE(status(u"yt"_s).phase, YouTubePhase::NeedsAttention);
	QCOMPARE(status(u"yt"_s).stateText, u"YouTube start blocked before RTMP"_s);
	QCOMPARE(logCount(u"starting RTMP output"_s), 0);
	// No insert POST was made, so none of these failures leaves a new broadcast behind on YouTube.
	QVERIFY(api_->requests(u"liveBroadcasts"_s, "POST").isEmpty());
}

// The test class is declared in this .cpp with Q_OBJECT, so the generated moc file must be
// included here after QTEST_MAIN.
QTEST_MAIN(OutputManagerYouTubeCreationTest)
#include "tst_OutputManagerYouTubeCreation.moc"
