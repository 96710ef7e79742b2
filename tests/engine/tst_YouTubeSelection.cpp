/*
 * Checks how a YouTube target's broadcast is picked from the lists the discovery returned. The
 * helpers below build broadcast and stream objects in the API's shape, and byId indexes the
 * streams through youtubeStreamsById. selectYouTubeBroadcast takes the broadcasts, the stream map,
 * the target's own stream key, a preferred broadcast id, whether this is the preflight phase, and
 * the ids other targets use. It returns a result code, the broadcasts it listed, the chosen
 * broadcast and its stream key. The remaining slots check the life-cycle filter, auto-start
 * broadcasts sharing a key, waiting for a preferred broadcast's signal, reuse of completed
 * broadcasts, and the result names.
 */
#include <engine/youtube/YouTubeSelection.hpp>

#include <QtTest>

using namespace vrx;
using namespace Qt::StringLiterals;

namespace {

// The bound stream id links a broadcast to an entry of the stream map. Auto start is off unless
// asked for.
QJsonObject broadcast(const QString &id, const QString &lifeCycle, const QString &streamId, bool autoStart = false)
{
	return QJsonObject{
		{QStringLiteral("id"), id},
		{QStringLiteral("status"), QJsonObject{{QStringLiteral("lifeCycleStatus"), lifeCycle}}},
		{QStringLiteral("contentDetails"), QJsonObject{{QStringLiteral("boundStreamId"), streamId},
							       {QStringLiteral("enableAutoStart"), autoStart}}},
	};
}

// The stream key sits at cdn.ingestionInfo.streamName. active maps to streamStatus "active", and
// anything else to "ready".
QJsonObject stream(const QString &id, const QString &key, bool active, bool reusable = true)
{
	return QJsonObject{
		{QStringLiteral("id"), id},
		{QStringLiteral("cdn"),
		 QJsonObject{{QStringLiteral("ingestionInfo"), QJsonObject{{QStringLiteral("streamName"), key}}}}},
		{QStringLiteral("status"), QJsonObject{{QStringLiteral("streamStatus"),
							active ? QStringLiteral("active") : QStringLiteral("ready")}}},
		{QStringLiteral("contentDetails"), QJsonObject{{QStringLiteral("isReusable"), reusable}}},
	};
}

// Goes through a QJsonArray so that the map is built by the same function that builds it from a
// real stream list.
QHash<QString, QJsonObject> byId(const QList<QJsonObject> &streams)
{
	QJsonArray array;
	for (const QJsonObject &item : streams) {
		array.append(item);
	}
	return youtubeStreamsById(array);
}

// Keeps the order, so compares also check the order of the listed broadcasts.
QStringList idsOf(const QList<QJsonObject> &broadcasts)
{
	QStringList ids;
	for (const QJsonObject &item : broadcasts) {
		ids.append(item.value(QLatin1StringView("id")).toString());
	}
	return ids;
}

// A completed broadcast whose snippet carries the times that the recency test orders by.
QJsonObject completed(const QString &id, const QString &streamId, const QJsonObject &snippet)
{
	QJsonObject item = broadcast(id, QStringLiteral("complete"), streamId);
	item.insert(QStringLiteral("snippet"), snippet);
	return item;
}

} // namespace

// Which broadcast a YouTube target streams to, decided from what the discovery found.
class YouTubeSelectionTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void selectsByPhaseKeyPreferenceAndUse_data();
	void selectsByPhaseKeyPreferenceAndUse();
	void onlyUsableLifeCyclesAreCandidates_data();
	void onlyUsableLifeCyclesAreCandidates();
	void otherAutoStartBroadcastsOnTheKeyAreFound();
	void aPreferredBroadcastWithoutSignalIsAwaited_data();
	void aPreferredBroadcastWithoutSignalIsAwaited();
	void theMostRecentReusableCompletedBroadcastIsChosen_data();
	void theMostRecentReusableCompletedBroadcastIsChosen();
	void resultsHaveTheirLogNames();
};

void YouTubeSelectionTest::selectsByPhaseKeyPreferenceAndUse_data()
{
	QTest::addColumn<QList<QJsonObject>>("broadcasts");
	QTest::addColumn<QString>("key");
	QTest::addColumn<QString>("preferred");
	QTest::addColumn<bool>("preflight");
	QTest::addColumn<QStringList>("busy");
	QTest::addColumn<int>("result");
	QTest::addColumn<QStringList>("listed");
	QTest::addColumn<QString>("streamKey");

	// A and B are ready on streams without signal, C is live on a stream with signal, and A2
	// shares A's stream and key.
	const QJsonObject a = broadcast(QStringLiteral("A"), QStringLiteral("ready"), QStringLiteral("sa"));
	const QJsonObject b = broadcast(QStringLiteral("B"), QStringLiteral("ready"), QStringLiteral("sb"));
	const QJsonObject c = broadcast(QStringLiteral("C"), QStringLiteral("live"), QStringLiteral("sc"));
	const QJsonObject a2 = broadcast(QStringLiteral("A2"), QStringLiteral("ready"), QStringLiteral("sa"));
	using R = YouTubeSelectionResult;
	const QStringList none;

	// In preflight, ready broadcasts count even without signal. With two of them and nothing to
	// narrow them down, both are listed and none is chosen.
	QTest::newRow("preflight, two ready, nothing preferred: ask")
		<< QList{a, b} << QString() << QString() << true << none << int(R::MultipleActiveBroadcasts)
		<< QStringList{u"A"_s, u"B"_s} << QString();
	// A preferred id among the candidates is selected on its own, and its stream key comes from
	// the stream map.
	QTest::newRow("preflight, confirmed choice among them")
		<< QList{a, b} << QString() << u"B"_s << true << none << int(R::Selected) << QStringList{u"B"_s}
		<< u"key-b"_s;
	// A preferred id that is not found lists every candidate instead.
	QTest::newRow("preflight, choice gone")
		<< QList{a, b} << QString() << u"Z"_s << true << none << int(R::PreferredBroadcastUnavailable)
		<< QStringList{u"A"_s, u"B"_s} << QString();
	QTest::newRow("preflight, nothing usable") << QList<QJsonObject>{} << QString() << QString() << true << none
						   << int(R::NoActiveBroadcast) << none << QString();
	QTest::newRow("preflight, one ready") << QList{a} << QString() << QString() << true << none << int(R::Selected)
					      << QStringList{u"A"_s} << u"key-a"_s;
	// The own key is matched after trimming and narrows the candidates to B.
	QTest::newRow("preflight, own key preferred over another")
		<< QList{a, b} << u" key-b "_s << QString() << true << none << int(R::Selected) << QStringList{u"B"_s}
		<< u"key-b"_s;
	// Two candidates on the own key give MultipleStreamKeyMatches, listing just those two.
	QTest::newRow("preflight, two on the own key: ask")
		<< QList{a, a2, b} << u"key-a"_s << QString() << true << none << int(R::MultipleStreamKeyMatches)
		<< QStringList{u"A"_s, u"A2"_s} << QString();
	// A candidate whose stream already has signal counts as in use even when it is the only one.
	// The next row shows the same for one named in the busy set.
	QTest::newRow("preflight, the only one is fed already: ask")
		<< QList{c} << QString() << QString() << true << none << int(R::BroadcastInUse) << QStringList{u"C"_s}
		<< QString();
	QTest::newRow("preflight, the only one is another target's: ask")
		<< QList{a} << QString() << QString() << true << QStringList{u"A"_s} << int(R::BroadcastInUse)
		<< QStringList{u"A"_s} << QString();
	// When the own key's match is busy, the result is in use and all candidates are listed, not
	// just the match.
	QTest::newRow("preflight, own key match is another target's: ask")
		<< QList{a, b} << u"key-a"_s << QString() << true << QStringList{u"A"_s} << int(R::BroadcastInUse)
		<< QStringList{u"A"_s, u"B"_s} << QString();
	// A preferred id wins over the busy set.
	QTest::newRow("preflight, a confirmed choice may be in use")
		<< QList{a} << QString() << u"A"_s << true << QStringList{u"A"_s} << int(R::Selected)
		<< QStringList{u"A"_s} << u"key-a"_s;
	// After RTMP only broadcasts whose stream has signal count, so A and B give nothing and list
	// nothing.
	QTest::newRow("after RTMP, no signal yet: nothing") << QList{a, b} << QString() << QString() << false << none
							    << int(R::NoActiveBroadcast) << none << QString();
	// C and D have signal. A key matching neither gives NoStreamKeyMatch and lists both.
	QTest::newRow("after RTMP, key set, others on other keys")
		<< QList{c, broadcast(u"D"_s, u"live"_s, u"sd"_s)} << u"key-a"_s << QString() << false << none
		<< int(R::NoStreamKeyMatch) << QStringList{u"C"_s, u"D"_s} << QString();
	QTest::newRow("after RTMP, key set, one on it")
		<< QList{c, broadcast(u"D"_s, u"live"_s, u"sd"_s)} << u"key-d"_s << QString() << false << none
		<< int(R::Selected) << QStringList{u"D"_s} << u"key-d"_s;
	// The key filter comes first. Preferred C is on key-c, so with key-d only D is listed and the
	// preference is unavailable.
	QTest::newRow("after RTMP, preferred only on another key")
		<< QList{c, broadcast(u"D"_s, u"live"_s, u"sd"_s)} << u"key-d"_s << u"C"_s << false << none
		<< int(R::PreferredBroadcastUnavailable) << QStringList{u"D"_s} << QString();
	// Without a key, preferred D is picked among the fed broadcasts.
	QTest::newRow("after RTMP, preferred without key")
		<< QList{c, broadcast(u"D"_s, u"live"_s, u"sd"_s)} << QString() << u"D"_s << false << none
		<< int(R::Selected) << QStringList{u"D"_s} << u"key-d"_s;
	QTest::newRow("after RTMP, two fed, no key")
		<< QList{c, broadcast(u"D"_s, u"live"_s, u"sd"_s)} << QString() << QString() << false << none
		<< int(R::MultipleActiveBroadcasts) << QStringList{u"C"_s, u"D"_s} << QString();
}

// Every row shares one stream map: sa and sb without signal, sc and sd with signal, and keys key-a
// to key-d in that order.
void YouTubeSelectionTest::selectsByPhaseKeyPreferenceAndUse()
{
	QFETCH(QList<QJsonObject>, broadcasts);
	QFETCH(QString, key);
	QFETCH(QString, preferred);
	QFETCH(bool, preflight);
	QFETCH(QStringList, busy);
	QFETCH(int, result);
	QFETCH(QStringList, listed);
	QFETCH(QString, streamKey);

	const auto streams = byId({stream(u"sa"_s, u"key-a"_s, false), stream(u"sb"_s, u"key-b"_s, false),
				   stream(u"sc"_s, u"key-c"_s, true), stream(u"sd"_s, u"key-d"_s, true)});
	QJsonArray array;
	for (const QJsonObject &item : broadcasts) {
		array.append(item);
	}
	const YouTubeBroadcastSelection selection = selectYouTubeBroadcast(array, streams, key, preferred, preflight,
									   QSet<QString>(busy.begin(), busy.end()));
	QCOMPARE(int(selection.result), result);
	QCOMPARE(idsOf(selection.broadcasts), listed);
	QCOMPARE(selection.streamKey, streamKey);
	// The chosen broadcast is filled exactly when the result is Selected.
	QCOMPARE(selection.broadcast.isEmpty(), result != int(YouTubeSelectionResult::Selected));
}

// Five life cycles are candidates. The match is case-sensitive, so "Ready" is not one, and neither
// are complete, created, revoked or an empty status.
void YouTubeSelectionTest::onlyUsableLifeCyclesAreCandidates_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<bool>("active");

	for (const char *status : {"ready", "testing", "testStarting", "liveStarting", "live"}) {
		QTest::newRow(status) << QString::fromLatin1(status) << true;
	}
	for (const char *status : {"complete", "created", "", "Ready", "revoked"}) {
		// A row tag cannot be empty, so the empty status gets a label.
		QTest::newRow(*status ? status : "empty") << QString::fromLatin1(status) << false;
	}
}

// Checks the predicate and that selection agrees with it. One broadcast on a stream without
// signal, in preflight, is Selected exactly when its life cycle counts.
void YouTubeSelectionTest::onlyUsableLifeCyclesAreCandidates()
{
	QFETCH(QString, lifeCycle);
	QFETCH(bool, active);
	QCOMPARE(isActiveYouTubeLifeCycleStatus(lifeCycle), active);
	const auto streams = byId({stream(u"s"_s, u"k"_s, false)});
	const YouTubeBroadcastSelection selection = selectYouTubeBroadcast(
		QJsonArray{broadcast(u"A"_s, lifeCycle, u"s"_s)}, streams, QString(), QString(), true);
	QCOMPARE(selection.result,
		 active ? YouTubeSelectionResult::Selected : YouTubeSelectionResult::NoActiveBroadcast);
}

// fillYouTubeBroadcastSelection keeps the chosen broadcast and the others on its stream key, so C,
// on another key, is dropped despite its auto start. hasOtherYouTubeAutoStartBroadcast then asks
// whether a listed broadcast other than the given id has auto start.
void YouTubeSelectionTest::otherAutoStartBroadcastsOnTheKeyAreFound()
{
	const auto streams = byId({stream(u"s"_s, u"k"_s, false), stream(u"t"_s, u"other"_s, false)});
	const QJsonObject chosen = broadcast(u"A"_s, u"ready"_s, u"s"_s);
	const QJsonObject sameKeyAutoStart = broadcast(u"B"_s, u"ready"_s, u"s"_s, true);
	const QJsonObject otherKeyAutoStart = broadcast(u"C"_s, u"ready"_s, u"t"_s, true);
	const YouTubeBroadcastSelection filled =
		fillYouTubeBroadcastSelection(chosen, {chosen, sameKeyAutoStart, otherKeyAutoStart}, streams);
	QCOMPARE(idsOf(filled.broadcasts), (QStringList{u"A"_s, u"B"_s}));
	// The id is trimmed, and B, which shares the key, has auto start.
	QVERIFY(hasOtherYouTubeAutoStartBroadcast(filled.broadcasts, u" A "_s));
	// For B the only other broadcast is A, which has auto start off.
	QVERIFY(!hasOtherYouTubeAutoStartBroadcast(filled.broadcasts, u"B"_s));
	// A blank id finds nothing, even though B has auto start.
	QVERIFY(!hasOtherYouTubeAutoStartBroadcast(filled.broadcasts, u" "_s));
	const QJsonObject sameKeyManual = broadcast(u"B"_s, u"ready"_s, u"s"_s, false);
	// A second broadcast on the key without auto start does not count.
	QVERIFY(!hasOtherYouTubeAutoStartBroadcast({chosen, sameKeyManual}, u"A"_s));
}

// A broadcast is awaited only when the preferred id names one with a usable life cycle whose
// stream has no signal. Signal present, an ended broadcast, an unknown id or no preference all
// give false.
void YouTubeSelectionTest::aPreferredBroadcastWithoutSignalIsAwaited_data()
{
	QTest::addColumn<QString>("lifeCycle");
	QTest::addColumn<bool>("streamActive");
	QTest::addColumn<QString>("preferred");
	QTest::addColumn<bool>("awaited");

	QTest::newRow("ready, no signal") << u"ready"_s << false << u"A"_s << true;
	QTest::newRow("testing, no signal") << u"testing"_s << false << u"A"_s << true;
	QTest::newRow("signal there") << u"ready"_s << true << u"A"_s << false;
	QTest::newRow("ended") << u"complete"_s << false << u"A"_s << false;
	QTest::newRow("gone") << u"ready"_s << false << u"Z"_s << false;
	QTest::newRow("nothing preferred") << u"ready"_s << false << QString() << false;
}

void YouTubeSelectionTest::aPreferredBroadcastWithoutSignalIsAwaited()
{
	QFETCH(QString, lifeCycle);
	QFETCH(bool, streamActive);
	QFETCH(QString, preferred);
	QFETCH(bool, awaited);
	const auto streams = byId({stream(u"s"_s, u"k"_s, streamActive)});
	QCOMPARE(isYouTubeBroadcastAwaitingSignal(QJsonArray{broadcast(u"A"_s, lifeCycle, u"s"_s)}, streams, preferred),
		 awaited);
}

// Each broadcast is dated by whichever of actualEndTime, actualStartTime and scheduledStartTime
// its snippet has, the latest wins, and equal times go to the greater id. Only completed
// broadcasts on a known, reusable stream qualify. The stream's key must match the own key unless
// that key is empty.
void YouTubeSelectionTest::theMostRecentReusableCompletedBroadcastIsChosen_data()
{
	QTest::addColumn<QJsonArray>("completedBroadcasts");
	QTest::addColumn<QString>("key");
	QTest::addColumn<QString>("chosen");

	const QJsonObject early{{u"actualEndTime"_s, u"2026-01-01T10:00:00Z"_s}};
	const QJsonObject late{{u"actualEndTime"_s, u"2026-01-02T10:00:00Z"_s}};
	const QJsonObject startOnly{{u"actualStartTime"_s, u"2026-01-03T10:00:00Z"_s}};
	const QJsonObject scheduledOnly{{u"scheduledStartTime"_s, u"2026-01-04T10:00:00.500Z"_s}};
	QTest::newRow("latest end") << QJsonArray{completed(u"A"_s, u"s"_s, late), completed(u"B"_s, u"s"_s, early)}
				    << u"k"_s << u"A"_s;
	// Equal end times are settled by the greater id, so B wins over A.
	QTest::newRow("equal ends: greater id")
		<< QJsonArray{completed(u"A"_s, u"s"_s, late), completed(u"B"_s, u"s"_s, late)} << u"k"_s << u"B"_s;
	// B's start on the 3rd is later than A's end on the 2nd.
	QTest::newRow("start time stands in for the end")
		<< QJsonArray{completed(u"A"_s, u"s"_s, late), completed(u"B"_s, u"s"_s, startOnly)} << u"k"_s
		<< u"B"_s;
	// B's scheduled time, with milliseconds, on the 4th is later than A's start on the 3rd.
	QTest::newRow("scheduled time last")
		<< QJsonArray{completed(u"A"_s, u"s"_s, startOnly), completed(u"B"_s, u"s"_s, scheduledOnly)} << u"k"_s
		<< u"B"_s;
	// n has key k but is not reusable, so nothing is found even with no key to match.
	QTest::newRow("stream not reusable") << QJsonArray{completed(u"A"_s, u"n"_s, late)} << QString() << QString();
	QTest::newRow("other key") << QJsonArray{completed(u"A"_s, u"o"_s, late)} << u"k"_s << QString();
	// An empty own key accepts a stream on any key.
	QTest::newRow("any key when none") << QJsonArray{completed(u"A"_s, u"o"_s, late)} << QString() << u"A"_s;
	QTest::newRow("not completed") << QJsonArray{broadcast(u"A"_s, u"ready"_s, u"s"_s)} << u"k"_s << QString();
	// x is not in the stream map.
	QTest::newRow("unknown stream") << QJsonArray{completed(u"A"_s, u"x"_s, late)} << u"k"_s << QString();
}

void YouTubeSelectionTest::theMostRecentReusableCompletedBroadcastIsChosen()
{
	QFETCH(QJsonArray, completedBroadcasts);
	QFETCH(QString, key);
	QFETCH(QString, chosen);
	// s and n share key k, but only s is reusable. o has the key "other".
	const auto streams = byId({stream(u"s"_s, u"k"_s, false), stream(u"n"_s, u"k"_s, false, false),
				   stream(u"o"_s, u"other"_s, false)});
	const QJsonObject found = findReusableCompletedYouTubeBroadcast(completedBroadcasts, streams, key);
	// When nothing qualifies, the result is an empty object, whose id reads as an empty string.
	QCOMPARE(found.value(QLatin1StringView("id")).toString(), chosen);
}

// Names are lower case with hyphens. A value outside the enum gives "unknown", and an object
// without times has an end time of 0.
void YouTubeSelectionTest::resultsHaveTheirLogNames()
{
	QCOMPARE(youtubeSelectionResultName(YouTubeSelectionResult::PreferredBroadcastUnavailable),
		 u"preferred-broadcast-unavailable"_s);
	QCOMPARE(youtubeSelectionResultName(YouTubeSelectionResult::NoStreamKeyMatch), u"no-stream-key-match"_s);
	QCOMPARE(youtubeSelectionResultName(YouTubeSelectionResult(42)), u"unknown"_s);
	QCOMPARE(youtubeBroadcastEndTime(QJsonObject{}), qint64(0));
}

QTEST_GUILESS_MAIN(YouTubeSelectionTest)
#include "tst_YouTubeSelection.moc"
