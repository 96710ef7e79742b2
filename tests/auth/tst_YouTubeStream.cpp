#include <auth/YouTubeStream.hpp>

#include <QJsonArray>
#include <QtTest>

using vrx::YouTubeStream;

namespace {

QJsonObject item(const QString &id, const QString &streamName, const QJsonObject &overrides = {})
{
	QJsonObject ingestionInfo{
		{QStringLiteral("streamName"), streamName},
		{QStringLiteral("ingestionAddress"), QStringLiteral("rtmp://a.rtmp.youtube.com/live2")},
		{QStringLiteral("rtmpsIngestionAddress"), QStringLiteral("rtmps://a.rtmps.youtube.com/live2")},
	};
	QJsonObject cdn{{QStringLiteral("ingestionType"), QStringLiteral("rtmp")}};
	QJsonObject result{
		{QStringLiteral("id"), id},
		{QStringLiteral("snippet"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Title ") + id}}},
		{QStringLiteral("status"), QJsonObject{{QStringLiteral("streamStatus"), QStringLiteral("ready")}}},
		{QStringLiteral("contentDetails"), QJsonObject{{QStringLiteral("isReusable"), true}}},
	};
	for (auto it = overrides.begin(); it != overrides.end(); ++it) {
		if (it.key() == QLatin1StringView("ingestionType")) {
			cdn.insert(it.key(), it.value());
		} else if (it.key().endsWith(QLatin1StringView("Address"))) {
			ingestionInfo.insert(it.key(), it.value());
		} else if (it.value().isUndefined()) {
			result.remove(it.key());
		} else {
			result.insert(it.key(), it.value());
		}
	}
	cdn.insert(QStringLiteral("ingestionInfo"), ingestionInfo);
	result.insert(QStringLiteral("cdn"), cdn);
	return result;
}

} // namespace

class YouTubeStreamTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void cleansJsonTexts_data();
	void cleansJsonTexts();
	void acceptsOnlyYouTubeIngestAddresses_data();
	void acceptsOnlyYouTubeIngestAddresses();
	void labelsAStreamWithoutItsKey_data();
	void labelsAStreamWithoutItsKey();
	void keepsReusableRtmpStreamsOfAPage();
	void cutsStreamTextsToTheirLimits();
};

void YouTubeStreamTest::cleansJsonTexts_data()
{
	QTest::addColumn<QJsonValue>("value");
	QTest::addColumn<int>("limit");
	QTest::addColumn<QString>("expected");

	QTest::newRow("line breaks and tabs")
		<< QJsonValue(QStringLiteral("  a\r\nb\t\tc  ")) << 100 << QStringLiteral("a b c");
	QTest::newRow("runs of blanks") << QJsonValue(QStringLiteral("a     b")) << 100 << QStringLiteral("a b");
	QTest::newRow("cut keeps the beginning") << QJsonValue(QStringLiteral("abcdef")) << 3 << QStringLiteral("abc");
	QTest::newRow("not a string") << QJsonValue(42) << 100 << QString();
}

void YouTubeStreamTest::cleansJsonTexts()
{
	QFETCH(QJsonValue, value);
	QFETCH(int, limit);
	QFETCH(QString, expected);
	QCOMPARE(vrx::sanitizedYouTubeJsonText(value, limit), expected);
}

void YouTubeStreamTest::acceptsOnlyYouTubeIngestAddresses_data()
{
	QTest::addColumn<QString>("address");
	QTest::addColumn<QString>("expected");

	const QString rtmps = QStringLiteral("rtmps://a.rtmps.youtube.com/live2");
	QTest::newRow("rtmps subdomain") << rtmps << rtmps;
	QTest::newRow("rtmp subdomain") << QStringLiteral("rtmp://a.rtmp.youtube.com/live2")
					<< QStringLiteral("rtmp://a.rtmp.youtube.com/live2");
	QTest::newRow("scheme in capitals kept as written") << QStringLiteral("RTMPS://a.rtmps.youtube.com/live2")
							    << QStringLiteral("RTMPS://a.rtmps.youtube.com/live2");
	QTest::newRow("the domain itself") << QStringLiteral("rtmps://youtube.com/live2") << QString();
	QTest::newRow("another domain") << QStringLiteral("rtmps://a.rtmps.youtube.com.evil.example/live2")
					<< QString();
	QTest::newRow("look-alike domain") << QStringLiteral("rtmps://notyoutube.com/live2") << QString();
	QTest::newRow("user information") << QStringLiteral("rtmps://user:pass@a.rtmps.youtube.com/live2") << QString();
	QTest::newRow("web address") << QStringLiteral("https://a.rtmps.youtube.com/live2") << QString();
	QTest::newRow("empty") << QString() << QString();
}

void YouTubeStreamTest::acceptsOnlyYouTubeIngestAddresses()
{
	QFETCH(QString, address);
	QFETCH(QString, expected);
	QCOMPARE(vrx::isYouTubeIngestUrl(QJsonValue(address)), expected);
}

void YouTubeStreamTest::labelsAStreamWithoutItsKey_data()
{
	QTest::addColumn<QString>("title");
	QTest::addColumn<QString>("status");
	QTest::addColumn<QString>("expected");

	QTest::newRow("title and status")
		<< QStringLiteral("Main") << QStringLiteral("active") << QStringLiteral("Main (active)");
	QTest::newRow("nothing") << QString() << QString() << QStringLiteral("YouTube stream");
	QTest::newRow("title holds the key") << QStringLiteral("key abcd-1234") << QStringLiteral("ready")
					     << QStringLiteral("YouTube stream (ready)");
	QTest::newRow("status holds the key")
		<< QStringLiteral("Main") << QStringLiteral("abcd-1234") << QStringLiteral("Main");
}

void YouTubeStreamTest::labelsAStreamWithoutItsKey()
{
	QFETCH(QString, title);
	QFETCH(QString, status);
	QFETCH(QString, expected);
	YouTubeStream stream;
	stream.title = title;
	stream.streamStatus = status;
	stream.streamName = QStringLiteral("abcd-1234");
	QCOMPARE(vrx::youtubeStreamDisplayName(stream), expected);
}

void YouTubeStreamTest::keepsReusableRtmpStreamsOfAPage()
{
	const QJsonArray items{
		item(QStringLiteral("plain"), QStringLiteral("key-1")),
		item(QStringLiteral("capitals"), QStringLiteral("key-2"),
		     {{QStringLiteral("ingestionType"), QStringLiteral("RTMP")}}),
		item(QStringLiteral("dash"), QStringLiteral("key-3"),
		     {{QStringLiteral("ingestionType"), QStringLiteral("dash")}}),
		item(QStringLiteral("not reusable"), QStringLiteral("key-4"),
		     {{QStringLiteral("contentDetails"), QJsonObject{{QStringLiteral("isReusable"), false}}}}),
		item(QStringLiteral("no reusable member"), QStringLiteral("key-5"),
		     {{QStringLiteral("contentDetails"), QJsonObject{}}}),
		item(QStringLiteral("same key"), QStringLiteral("key-1")),
		item(QStringLiteral("no key"), QString()),
		item(QStringLiteral("bad rtmps"), QStringLiteral("key-6"),
		     {{QStringLiteral("rtmpsIngestionAddress"), QStringLiteral("rtmps://ingest.example.com/live2")}}),
		item(QStringLiteral("no address"), QStringLiteral("key-7"),
		     {{QStringLiteral("rtmpsIngestionAddress"), QString()},
		      {QStringLiteral("ingestionAddress"), QString()}}),
		QJsonValue(QStringLiteral("not an object")),
	};
	const vrx::YouTubeStreamPage page =
		vrx::parseYouTubeStreamPage(QJsonObject{{QStringLiteral("items"), items},
							{QStringLiteral("nextPageToken"), QStringLiteral("next")}});

	QCOMPARE(page.nextPageToken, QStringLiteral("next"));
	QStringList ids;
	for (const YouTubeStream &stream : page.streams) {
		ids.append(stream.id);
	}
	QCOMPARE(ids, (QStringList{QStringLiteral("plain"), QStringLiteral("capitals"),
				   QStringLiteral("no reusable member"), QStringLiteral("bad rtmps")}));
	QCOMPARE(page.streams.first().serverUrl, QStringLiteral("rtmps://a.rtmps.youtube.com/live2"));
	QCOMPARE(page.streams.last().serverUrl, QStringLiteral("rtmp://a.rtmp.youtube.com/live2"));
	QCOMPARE(page.streams.first().title, QStringLiteral("Title plain"));
	QCOMPARE(page.streams.first().streamStatus, QStringLiteral("ready"));
}

void YouTubeStreamTest::cutsStreamTextsToTheirLimits()
{
	const QString longText(5000, QLatin1Char('x'));
	QJsonObject longItem = item(longText, longText);
	longItem.insert(QStringLiteral("snippet"), QJsonObject{{QStringLiteral("title"), longText}});
	longItem.insert(QStringLiteral("status"), QJsonObject{{QStringLiteral("streamStatus"), longText}});
	QJsonObject untitled = item(QStringLiteral("untitled"), QStringLiteral("key-2"));
	untitled.insert(QStringLiteral("snippet"), QJsonObject{{QStringLiteral("title"), QStringLiteral(" \t ")}});

	const vrx::YouTubeStreamPage page =
		vrx::parseYouTubeStreamPage(QJsonObject{{QStringLiteral("items"), QJsonArray{longItem, untitled}},
							{QStringLiteral("nextPageToken"), longText}});
	QCOMPARE(page.streams.size(), 2);
	QCOMPARE(page.streams.first().id.size(), 256);
	QCOMPARE(page.streams.first().title.size(), 128);
	QCOMPARE(page.streams.first().streamName.size(), 512);
	QCOMPARE(page.streams.first().streamStatus.size(), 32);
	QCOMPARE(page.nextPageToken.size(), 2048);
	QCOMPARE(page.streams.last().title, QStringLiteral("YouTube stream"));
}

QTEST_GUILESS_MAIN(YouTubeStreamTest)
#include "tst_YouTubeStream.moc"
