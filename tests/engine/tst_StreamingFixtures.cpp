// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/fixtures/FrameGrab.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/ObsFixtureStream.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx::testing;

namespace {

constexpr ObsVideo kVideo{640, 360, 30};
constexpr int kWaitMilliseconds = 10000;
// A loaded machine delays a stream's first key frame to a new player by many seconds.
constexpr int kPictureWaitMilliseconds = 60000;
// x264 and the conversions to and from YUV move a flat colour by a few steps.
constexpr int kColourTolerance = 12;

} // namespace

// libobs in this process streams to the local RTMP server: the server sees the stream at the video's size, a
// player decodes the colour that was shown, a refused key stops the output with the host's failure code, and
// libobs shuts down without leaks.
class StreamingFixturesTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void cleanup();

	void streamsTheShownColourToTheLocalServer_data();
	void streamsTheShownColourToTheLocalServer();
	void refusedPublishStopsTheOutputWithInvalidStream();

private:
	void showColour(const QColor &colour);

	std::unique_ptr<ObsInstance> obs_;
};

void StreamingFixturesTest::initTestCase()
{
	obs_ = std::make_unique<ObsInstance>(kVideo);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError() + u'\n' + obs_->logLines().join(u'\n')));
	qInfo("libobs was ready to stream after %lld ms", obs_->startMilliseconds());
}

void StreamingFixturesTest::cleanupTestCase()
{
	obs_->shutdown();
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void StreamingFixturesTest::cleanup()
{
	obs_set_output_source(0, nullptr);
}

void StreamingFixturesTest::showColour(const QColor &colour)
{
	OBSSourceAutoRelease source = acquireColourSource(colour, kVideo.width, kVideo.height);
	QVERIFY(source);
	obs_set_output_source(0, source);
}

void StreamingFixturesTest::streamsTheShownColourToTheLocalServer_data()
{
	QTest::addColumn<QColor>("colour");
	QTest::addColumn<QString>("key");
	QTest::newRow("red") << QColor(220, 30, 40) << QStringLiteral("red-key");
	QTest::newRow("blue") << QColor(20, 60, 230) << QStringLiteral("blue-key");
}

void StreamingFixturesTest::streamsTheShownColourToTheLocalServer()
{
	QFETCH(QColor, colour);
	QFETCH(QString, key);
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	showColour(colour);
	PlainRtmpStream stream(server.serverUrl(), key);
	QVERIFY(stream.complete());

	QVERIFY2(obs_output_start(stream.output), obs_output_get_last_error(stream.output));
	const std::optional<PublishedStream> published = server.waitForStream(key, kWaitMilliseconds);
	QVERIFY2(published, qPrintable(server.error()));
	QCOMPARE(published->application, QStringLiteral("live"));
	QCOMPARE(published->width, int(kVideo.width));
	QCOMPARE(published->height, int(kVideo.height));
	QCOMPARE(published->frameRate, double(kVideo.fps));
	QCOMPARE(published->videoCodec, QStringLiteral("H264"));
	QCOMPARE(published->audioCodec, QStringLiteral("AAC"));

	QString error;
	const QImage frame = grabFrame(server.streamUrl(key), kPictureWaitMilliseconds, &error);
	QVERIFY2(!frame.isNull(), qPrintable(error));
	QCOMPARE(frame.size(), QSize(kVideo.width, kVideo.height));
	const QList<QPoint> points{{2, 2},
				   {int(kVideo.width) / 2, int(kVideo.height) / 2},
				   {int(kVideo.width) - 3, int(kVideo.height) - 3}};
	for (const QPoint &point : points) {
		const QColor seen = frame.pixelColor(point);
		QVERIFY2(colourDistance(seen, colour) <= kColourTolerance,
			 qPrintable(QStringLiteral("%1 at (%2, %3)").arg(seen.name()).arg(point.x()).arg(point.y())));
	}
	const std::optional<QList<PublishedStream>> streams = server.streams();
	QVERIFY2(streams, qPrintable(server.error()));
	QCOMPARE(streams->size(), 1);
	QVERIFY(streams->first().bytesIn > 0);

	obs_output_stop(stream.output);
	QVERIFY(stream.signalLog->waitFor(u"stop"_s, kWaitMilliseconds));
	QCOMPARE(stream.signalLog->events(), (QStringList{u"start"_s, u"stop 0"_s}));
	QVERIFY(server.waitForStreamGone(key, kWaitMilliseconds));
}

void StreamingFixturesTest::refusedPublishStopsTheOutputWithInvalidStream()
{
	RtmpServer server(RtmpServerBehaviour::RefusePublish);
	QVERIFY2(server.start(), qPrintable(server.error()));
	showColour(Qt::green);
	PlainRtmpStream stream(server.serverUrl(), QStringLiteral("refused-key"));
	QVERIFY(obs_output_start(stream.output));
	QVERIFY(stream.signalLog->waitFor(u"stop"_s, kWaitMilliseconds));
	QCOMPARE(stream.signalLog->events(), QStringList{u"stop %1"_s.arg(OBS_OUTPUT_INVALID_STREAM)});
	QVERIFY(!obs_output_active(stream.output));
	const std::optional<QList<PublishedStream>> streams = server.streams();
	QVERIFY2(streams, qPrintable(server.error()));
	QVERIFY(streams->isEmpty());
}

QTEST_GUILESS_MAIN(StreamingFixturesTest)
#include "tst_StreamingFixtures.moc"
