/*
 * Checks the helpers that time and build the split of a long YouTube archive into parts: the
 * rotation interval taken from VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES, the delay until the next
 * split, the follow-up after a failed split, part numbering of titles, the JSON bodies for the
 * next or a reused broadcast, and the scheduled start string. Each *_data slot fills a table whose
 * rows the slot of the same name fetches with QFETCH and runs once. The default interval is
 * 41400000 ms, which is 690 minutes, and the timing slots clear the variable so that their rows
 * rely on that value.
 */
#include <QtTest>

#include <engine/youtube/YouTubeArchiveRotation.hpp>

#include <QDateTime>
#include <QJsonObject>
#include <QTimeZone>

using namespace vrx;
using namespace Qt::StringLiterals;

namespace {

// Builds a broadcast resource with a fixed id and the given snippet, status and contentDetails,
// the shape from which the insert-body helpers read their source.
QJsonObject sourceBroadcast(const QJsonObject &snippet, const QJsonObject &status, const QJsonObject &details)
{
	return QJsonObject{{QStringLiteral("id"), QStringLiteral("source00001")},
			   {QStringLiteral("snippet"), snippet},
			   {QStringLiteral("status"), status},
			   {QStringLiteral("contentDetails"), details}};
}

} // namespace

class YouTubeArchiveRotationTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void intervalComesFromTheEnvironment_data();
	void intervalComesFromTheEnvironment();
	void splitIsDueOneIntervalAfterTheStart_data();
	void splitIsDueOneIntervalAfterTheStart();
	void failedSplitsRetryConfirmOrNeedAttention_data();
	void failedSplitsRetryConfirmOrNeedAttention();
	void partsAreNumberedFromTheTitle_data();
	void partsAreNumberedFromTheTitle();
	void insertBodiesCopyOnlyTheRecordingChoices_data();
	void insertBodiesCopyOnlyTheRecordingChoices();
	void reusedTitlesFallBackAndAreCut_data();
	void reusedTitlesFallBackAndAreCut();
	void scheduledStartIsFiveSecondsAheadInUtc();
};

// Minutes from 1 up give multiples of 60000 ms (5 gives 300000). Zero, negative and non-numeric
// values, and values above 690, give the default. The prefix picks the base, so 0x10 reads as 16
// minutes and 010 as 8. The row for 690 holds either way, since 690 × 60000 is the default itself.
void YouTubeArchiveRotationTest::intervalComesFromTheEnvironment_data()
{
	QTest::addColumn<QByteArray>("value"); // null: unset
	QTest::addColumn<qint64>("intervalMs");
	QTest::newRow("unset") << QByteArray() << qint64(41400000);
	QTest::newRow("zero") << QByteArray("0") << qint64(41400000);
	QTest::newRow("one") << QByteArray("1") << qint64(60000);
	QTest::newRow("five") << QByteArray("5") << qint64(300000);
	QTest::newRow("upper bound") << QByteArray("690") << qint64(41400000);
	QTest::newRow("above") << QByteArray("691") << qint64(41400000);
	QTest::newRow("negative") << QByteArray("-5") << qint64(41400000);
	QTest::newRow("text") << QByteArray("abc") << qint64(41400000);
	QTest::newRow("hexadecimal") << QByteArray("0x10") << qint64(16 * 60000);
	QTest::newRow("octal") << QByteArray("010") << qint64(8 * 60000);
}

// A null value unsets the variable rather than setting it empty, so the unset row covers a missing
// variable.
void YouTubeArchiveRotationTest::intervalComesFromTheEnvironment()
{
	QFETCH(QByteArray, value);
	QFETCH(qint64, intervalMs);
	if (value.isNull()) {
		qunsetenv("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES");
	} else {
		qputenv("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES", value);
	}
	QCOMPARE(vrx::youtubeArchiveRotationIntervalMs(), intervalMs);
	// Cleared after the compare so that later slots see the default. A failing QCOMPARE returns
	// before this line, and the split slot clears the variable again at its own start.
	qunsetenv("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES");
}

void YouTubeArchiveRotationTest::splitIsDueOneIntervalAfterTheStart_data()
{
	QTest::addColumn<QString>("actualStartTime");
	QTest::addColumn<bool>("useNow");
	QTest::addColumn<qint64>("outputStartedAtMs");
	QTest::addColumn<qint64>("delayMs");

	// A fixed clock makes each expected delay exact. tenMinutesAgo is 600000 ms before it, written
	// in UTC with milliseconds.
	const qint64 now = 1'700'000'000'000;
	const QString tenMinutesAgo =
		QDateTime::fromMSecsSinceEpoch(now - 600000, QTimeZone::UTC).toString(Qt::ISODateWithMs);
	// A parsable actual start wins over the output start: 41400000 − 600000 = 40800000 ms left.
	QTest::newRow("actual start") << tenMinutesAgo << false << now - 60000 << qint64(41400000 - 600000);
	// Even with useNow set, the broadcast's own start still counts, giving the same 40800000.
	QTest::newRow("actual start wins over now") << tenMinutesAgo << true << qint64(0) << qint64(40800000);
	// Without actualStartTime, the output start one minute ago is used: 41400000 − 60000 =
	// 41340000.
	QTest::newRow("no actual start: output start") << QString() << false << now - 60000 << qint64(41340000);
	// Text that does not parse as a time counts as absent.
	QTest::newRow("unparsable: output start") << u"soon"_s << false << now - 60000 << qint64(41340000);
	// With useNow and no actual start, the rotation counts from now, so the full interval remains
	// even though an output start is given.
	QTest::newRow("no actual start, after a split") << QString() << true << now - 60000 << qint64(41400000);
	// No start at all yields the full interval.
	QTest::newRow("no output start") << QString() << false << qint64(0) << qint64(41400000);
	// Started one millisecond more than an interval ago, the delay stops at 0 instead of going
	// negative.
	QTest::newRow("overdue")
		<< QDateTime::fromMSecsSinceEpoch(now - 41400001, QTimeZone::UTC).toString(Qt::ISODateWithMs) << false
		<< now << qint64(0);
}

// Chains the helpers as a rotation would. youtubeArchiveRotationStart picks now or the output
// start as a fallback. youtubeBroadcastActualStartTime replaces that fallback with the snippet's
// actualStartTime when it parses. youtubeArchiveRotationDelay then measures what is left of the
// interval at the fixed now.
void YouTubeArchiveRotationTest::splitIsDueOneIntervalAfterTheStart()
{
	QFETCH(QString, actualStartTime);
	QFETCH(bool, useNow);
	QFETCH(qint64, outputStartedAtMs);
	QFETCH(qint64, delayMs);
	// Uses the default interval whatever an earlier slot left in the environment.
	qunsetenv("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES");
	const qint64 now = 1'700'000'000'000;
	QJsonObject snippet;
	if (!actualStartTime.isNull()) {
		// Padded with blanks, so every row with a time also shows that surrounding blanks are
		// ignored when parsing.
		snippet.insert(QStringLiteral("actualStartTime"), u" "_s + actualStartTime + u" "_s);
	}
	const QJsonObject broadcast{{QStringLiteral("snippet"), snippet}};
	const qint64 start =
		youtubeBroadcastActualStartTime(broadcast, youtubeArchiveRotationStart(useNow, outputStartedAtMs, now));
	QCOMPARE(youtubeArchiveRotationDelay(start, now), delayMs);
	// A zero start gives a zero deadline, not 41400000.
	QCOMPARE(youtubeArchiveRotationDeadline(0), qint64(0));
}

// The action is compared as a plain number. Before completion it is 0, even with the budget spent.
// After completion it is 1 while the archive is still open and polls stay below the limit. It is 2
// once polls reach the limit, the archive is closed, or the limit is zero.
void YouTubeArchiveRotationTest::failedSplitsRetryConfirmOrNeedAttention_data()
{
	QTest::addColumn<bool>("afterCompletion");
	QTest::addColumn<bool>("archiveClosed");
	QTest::addColumn<int>("polls");
	QTest::addColumn<int>("limit");
	QTest::addColumn<int>("action");

	QTest::newRow("before completion") << false << true << 30 << 30 << 0;
	QTest::newRow("completion unconfirmed") << true << false << 29 << 30 << 1;
	QTest::newRow("confirm budget spent") << true << false << 30 << 30 << 2;
	QTest::newRow("archive closed") << true << true << 0 << 30 << 2;
	QTest::newRow("no budget") << true << false << 0 << 0 << 2;
}

void YouTubeArchiveRotationTest::failedSplitsRetryConfirmOrNeedAttention()
{
	QFETCH(bool, afterCompletion);
	QFETCH(bool, archiveClosed);
	QFETCH(int, polls);
	QFETCH(int, limit);
	QFETCH(int, action);
	QCOMPARE(int(youtubeArchiveRotationAction(afterCompletion, archiveClosed, polls, limit)), action);
}

// A title without a recognised suffix starts at part 2, and "(Part N)" at the end gives N+1.
// Full-width or mixed parentheses, lower-case "part" and trailing blanks are accepted, and the
// suffix is written back as " (Part N)" in ASCII. Part 0 and part 9999 both restart at 2, so 9999
// is the highest part made. A suffix elsewhere stays in the title, and a title that is empty or
// only a suffix gets "Live stream" as its base.
void YouTubeArchiveRotationTest::partsAreNumberedFromTheTitle_data()
{
	QTest::addColumn<QString>("title");
	QTest::addColumn<int>("part");
	QTest::addColumn<QString>("nextTitle");

	QTest::newRow("first part") << u"Morning show"_s << 2 << u"Morning show (Part 2)"_s;
	QTest::newRow("numbered") << u"Morning show (Part 3)"_s << 4 << u"Morning show (Part 4)"_s;
	QTest::newRow("full-width parentheses") << u"Morning show（Part 7）"_s << 8 << u"Morning show (Part 8)"_s;
	QTest::newRow("mixed parentheses") << u"Morning show (Part 7）  "_s << 8 << u"Morning show (Part 8)"_s;
	QTest::newRow("lower case") << u"Morning show (part 5)"_s << 6 << u"Morning show (Part 6)"_s;
	QTest::newRow("part zero") << u"Morning show (Part 0)"_s << 2 << u"Morning show (Part 2)"_s;
	QTest::newRow("last number") << u"Morning show (Part 9998)"_s << 9999 << u"Morning show (Part 9999)"_s;
	QTest::newRow("past the last number") << u"Morning show (Part 9999)"_s << 2 << u"Morning show (Part 2)"_s;
	QTest::newRow("not at the end") << u"(Part 3) Morning show"_s << 2 << u"(Part 3) Morning show (Part 2)"_s;
	QTest::newRow("empty") << QString() << 2 << u"Live stream (Part 2)"_s;
	QTest::newRow("only a suffix") << u"(Part 4)"_s << 5 << u"Live stream (Part 5)"_s;
	// The base is cut so that it and the nine characters of " (Part 2)" fit in 100. Here 150
	// characters cut to 91 leave only a's.
	QTest::newRow("150 characters") << QString(146, u'a') + u"  bc"_s << 2 << QString(91, u'a') + u" (Part 2)"_s;
	// 89 a's, two blanks and b make 92 characters. Cut to 91, the end is two blanks, which are
	// dropped, leaving 89 a's.
	QTest::newRow("cut before blanks") << QString(89, u'a') + u"  b"_s << 2 << QString(89, u'a') + u" (Part 2)"_s;
}

// The number found in the title feeds the title maker, and each made title must stay within 100
// characters.
void YouTubeArchiveRotationTest::partsAreNumberedFromTheTitle()
{
	QFETCH(QString, title);
	QFETCH(int, part);
	QFETCH(QString, nextTitle);
	QCOMPARE(youtubeArchivePartNumber(title), part);
	const QString made = youtubeArchivePartTitle(title, part);
	QCOMPARE(made, nextTitle);
	QVERIFY(made.size() <= 100);
}

// The first row shows what carries over from a live source: the title with the part suffix, the
// description, privacy, the made-for-kids flag, DVR, record-from-start and latency. The id,
// actualStartTime, lifeCycleStatus and boundStreamId are left out, and auto start is off, auto
// stop on and the monitor stream off whatever the source had. In the second row, values of the
// wrong type are dropped: the description becomes an empty string and privacy falls back to
// private. The latency "fast" is not copied either, while "ultraLow" is.
void YouTubeArchiveRotationTest::insertBodiesCopyOnlyTheRecordingChoices_data()
{
	QTest::addColumn<QJsonObject>("source");
	QTest::addColumn<QJsonObject>("body");

	// Expected in both rows, since the body turns the monitor stream off even when the source has
	// it on.
	const QJsonObject monitorOff{{u"enableMonitorStream"_s, false}};
	const QJsonObject scheduled{{u"title"_s, u"Morning show (Part 2)"_s},
				    {u"description"_s, u"Daily"_s},
				    {u"scheduledStartTime"_s, u"2025-03-01T12:00:05Z"_s}};
	QTest::newRow("recording choices")
		<< sourceBroadcast(QJsonObject{{u"title"_s, u"Morning show"_s},
					       {u"description"_s, u"Daily"_s},
					       {u"actualStartTime"_s, u"2025-03-01T00:00:00Z"_s}},
				   QJsonObject{{u"privacyStatus"_s, u"public"_s},
					       {u"selfDeclaredMadeForKids"_s, false},
					       {u"lifeCycleStatus"_s, u"live"_s}},
				   QJsonObject{{u"enableAutoStart"_s, true},
					       {u"monitorStream"_s, QJsonObject{{u"enableMonitorStream"_s, true}}},
					       {u"enableDvr"_s, true},
					       {u"recordFromStart"_s, false},
					       {u"latencyPreference"_s, u"ultraLow"_s},
					       {u"boundStreamId"_s, u"stream-1"_s}})
		<< QJsonObject{{u"snippet"_s, scheduled},
			       {u"status"_s,
				QJsonObject{{u"privacyStatus"_s, u"public"_s}, {u"selfDeclaredMadeForKids"_s, false}}},
			       {u"contentDetails"_s, QJsonObject{{u"enableAutoStart"_s, false},
								 {u"enableAutoStop"_s, true},
								 {u"monitorStream"_s, monitorOff},
								 {u"enableDvr"_s, true},
								 {u"recordFromStart"_s, false},
								 {u"latencyPreference"_s, u"ultraLow"_s}}}};
	QTest::newRow("nothing to copy")
		<< sourceBroadcast(QJsonObject{{u"title"_s, u"Morning show"_s}, {u"description"_s, 7}},
				   QJsonObject{{u"selfDeclaredMadeForKids"_s, u"no"_s}},
				   QJsonObject{{u"enableDvr"_s, u"true"_s}, {u"latencyPreference"_s, u"fast"_s}})
		<< QJsonObject{{u"snippet"_s, QJsonObject{{u"title"_s, u"Morning show (Part 2)"_s},
							  {u"description"_s, QString()},
							  {u"scheduledStartTime"_s, u"2025-03-01T12:00:05Z"_s}}},
			       {u"status"_s, QJsonObject{{u"privacyStatus"_s, u"private"_s}}},
			       {u"contentDetails"_s, QJsonObject{{u"enableAutoStart"_s, false},
								 {u"enableAutoStop"_s, true},
								 {u"monitorStream"_s, monitorOff}}}};
}

void YouTubeArchiveRotationTest::insertBodiesCopyOnlyTheRecordingChoices()
{
	QFETCH(QJsonObject, source);
	QFETCH(QJsonObject, body);
	// Part 2 and the start string come from the caller, and the string lands unchanged in
	// scheduledStartTime.
	QCOMPARE(youtubeRotationInsertBody(source, 2, u"2025-03-01T12:00:05Z"_s), body);
}

// A reused broadcast keeps its title, trimmed and without a part suffix. A missing or non-string
// title becomes "Live stream". A long title is cut to 100 characters, here 99 a's and a blank, and
// the trailing blank is then dropped.
void YouTubeArchiveRotationTest::reusedTitlesFallBackAndAreCut_data()
{
	QTest::addColumn<QJsonValue>("title");
	QTest::addColumn<QString>("used");

	QTest::newRow("kept") << QJsonValue(u" Evening show (Part 3) "_s) << u"Evening show (Part 3)"_s;
	QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << u"Live stream"_s;
	QTest::newRow("not text") << QJsonValue(12) << u"Live stream"_s;
	QTest::newRow("120 characters") << QJsonValue(QString(99, u'a') + u" "_s + QString(20, u'b'))
					<< QString(99, u'a');
}

void YouTubeArchiveRotationTest::reusedTitlesFallBackAndAreCut()
{
	QFETCH(QJsonValue, title);
	QFETCH(QString, used);
	QJsonObject snippet;
	// The missing row leaves the key out instead of storing an undefined value.
	if (!title.isUndefined()) {
		snippet.insert(u"title"_s, title);
	}
	// Status and contentDetails stay empty, as only the snippet is checked.
	const QJsonObject body =
		youtubeReuseInsertBody(sourceBroadcast(snippet, QJsonObject(), QJsonObject()), u"at five"_s);
	QCOMPARE(body.value(u"snippet"_s).toObject().value(u"title"_s).toString(), used);
	// The start text is copied as given, even when it is not a time.
	QCOMPARE(body.value(u"snippet"_s).toObject().value(u"scheduledStartTime"_s).toString(), u"at five"_s);
}

// 11:59:59.999 plus five seconds is 12:00:04.999. The string drops the milliseconds rather than
// rounding them, and it ends in Z for UTC.
void YouTubeArchiveRotationTest::scheduledStartIsFiveSecondsAheadInUtc()
{
	const qint64 now = QDateTime(QDate(2025, 3, 1), QTime(11, 59, 59, 999), QTimeZone::UTC).toMSecsSinceEpoch();
	QCOMPARE(youtubeScheduledStartTime(now), u"2025-03-01T12:00:04Z"_s);
}

QTEST_GUILESS_MAIN(YouTubeArchiveRotationTest)
#include "tst_YouTubeArchiveRotation.moc"
