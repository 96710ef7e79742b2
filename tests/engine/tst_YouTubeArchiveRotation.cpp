#include <QtTest>

#include <engine/YouTubeArchiveRotation.hpp>

class YouTubeArchiveRotationTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void intervalComesFromTheEnvironment_data();
	void intervalComesFromTheEnvironment();
};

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
	qunsetenv("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES");
}

QTEST_GUILESS_MAIN(YouTubeArchiveRotationTest)
#include "tst_YouTubeArchiveRotation.moc"
