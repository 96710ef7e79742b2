// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/NoiseSource.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>
#include <tests/fixtures/SpawnedProcess.hpp>
#include <tests/fixtures/StreamProbe.hpp>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

constexpr ObsVideo kVideo{640, 360, 30};
const QSize kVertical(180, 320);
constexpr int kWaitMs = StreamingManager::kWaitMs;
constexpr int kClipSeconds = 10;
// Long enough for several key frames at the longest interval below.
constexpr int kWindowSeconds = 10;
// How long the streams may take to send that window on a busy machine, and how long one of them may send nothing.
constexpr int kStreamTimeWaitMs = 15 * 60 * 1000;
constexpr int kStreamStallMs = 60 * 1000;
const QString kMovingSource = u"vrx-moving"_s;

// Settings of one target; the rows together cover two bitrates, two key-frame intervals, shared and own encoders,
// and the main output and the vertical canvas.
struct WireCase {
	QString id;
	EncoderGroup group;
	bool sharedEncoders;
	int videoKbps;
	int audioKbps;
	int keyframeSeconds;
};

const QList<WireCase> kCases{
	{u"main-shared-a"_s, EncoderGroup::Horizontal, true, 600, 96, 1},
	{u"main-shared-b"_s, EncoderGroup::Horizontal, true, 600, 96, 1},
	{u"main-own"_s, EncoderGroup::Horizontal, false, 1200, 128, 2},
	{u"vertical-shared"_s, EncoderGroup::Vertical, true, 1200, 64, 2},
	{u"vertical-own"_s, EncoderGroup::Vertical, false, 600, 128, 1},
};

// Ten seconds of a picture for the host to loop: a still field of noise with a moving picture in its middle
// quarter, which gives video encoders work at every bitrate. x264 puts in a key frame of its own wherever the
// picture changes at once, as a moving picture does where it starts again and, on a loaded machine, after frames
// the host renders late: it sends the last picture again in their place, and the next one has moved on. A loaded
// run of a picture that moved all over had such key frames every second or so and no interval as long as the
// setting. Beside the still field, which costs an encoder much in a key frame and nothing after it, no change of
// the middle counts as a cut. The clip has a single key frame of its own, so that the field never changes.
// The sound comes from the noise source: a media source's sound has gaps on a loaded machine.
bool makeClip(const QString &path, QString *error)
{
	const QString picture =
		u"color=c=gray:size=%1x%2:rate=%3,noise=alls=80:allf=u[still];"
		u"testsrc2=size=%4x%5:rate=%3[moving];[still][moving]overlay=(W-w)/2:(H-h)/2[out0]"_s.arg(kVideo.width)
			.arg(kVideo.height)
			.arg(kVideo.fps)
			.arg(kVideo.width / 2)
			.arg(kVideo.height / 2);
	const QString messages = path + u".log"_s;
	SpawnedProcess ffmpeg;
	const bool made =
		ffmpeg.start(u"ffmpeg"_s,
			     {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, picture, u"-t"_s,
			      QString::number(kClipSeconds), u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s,
			      u"-g"_s, QString::number(kClipSeconds * kVideo.fps), u"-y"_s, path},
			     messages) &&
		ffmpeg.waitForFinished(60000) && ffmpeg.exitedNormally() && ffmpeg.exitCode() == 0;
	if (!made) {
		QFile log(messages);
		*error = u"ffmpeg could not make the clip: %1"_s.arg(
			log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : ffmpeg.errorString());
		return false;
	}
	return true;
}

// Whether the value lies within the fraction of the expected one; the finding in error when not.
bool within(double value, double expected, double fraction, const QString &what, QString *error)
{
	if (std::abs(value - expected) <= expected * fraction) {
		return true;
	}
	*error = u"%1 is %2, expected %3 within %4 %"_s.arg(what).arg(value).arg(expected).arg(fraction * 100);
	return false;
}

// Whether the stream carries what the settings ask for, at the host's frame rate, which every canvas keeps; every
// finding in error.
bool matchesSettings(const ProbedStream &probed, const EncoderGroupSettings &settings, double hostFrameRate,
		     QString *error)
{
	QStringList findings;
	QString finding;
	if (probed.videoCodec != u"h264" || probed.audioCodec != u"aac") {
		findings.append(u"codecs %1 and %2"_s.arg(probed.videoCodec, probed.audioCodec));
	}
	if (probed.width != settings.width || probed.height != settings.height) {
		findings.append(u"size %1 x %2"_s.arg(probed.width).arg(probed.height));
	}
	if (!within(probed.frameRate, hostFrameRate, 0.1, u"frame rate"_s, &finding) ||
	    !within(probed.videoKbps, settings.videoBitrateKbps, 0.2, u"video kb/s"_s, &finding) ||
	    !within(probed.audioKbps, settings.audioBitrateKbps, 0.2, u"audio kb/s"_s, &finding)) {
		findings.append(finding);
	}
	// Platforms warn about or refuse longer intervals, and shorter ones, where the picture has no cut (see makeClip),
	// are a setting that was lost. A cut would only shorten the interval it falls in: the longest one is the
	// setting.
	const QList<double> &intervals = probed.keyframeIntervals;
	const double frame = 1 / hostFrameRate;
	if (intervals.size() < kWindowSeconds / settings.keyframeSeconds - 1) {
		findings.append(u"%1 key frames"_s.arg(intervals.size() + 1));
	} else if (const double longest = *std::max_element(intervals.begin(), intervals.end());
		   std::abs(longest - settings.keyframeSeconds) > 1.5 * frame) {
		findings.append(u"key frames at most %1 s apart"_s.arg(longest));
	}
	*error = findings.join(u"; "_s);
	return findings.isEmpty();
}

// The most consecutive packets that two streams carry alike, size for size. Two players of one encoding start at
// key frames of their own choosing and read windows of their own, so their rates over the window differ by a
// partial group of pictures; the packets they both hold do not.
qsizetype longestSharedRun(const QList<qint64> &first, const QList<qint64> &second)
{
	// The runs ending at the previous packet of first, by packet of second.
	QList<qsizetype> previous(second.size() + 1, 0);
	QList<qsizetype> current(second.size() + 1, 0);
	qsizetype longest = 0;
	for (qint64 size : first) {
		for (qsizetype j = 0; j < second.size(); ++j) {
			current[j + 1] = second[j] == size ? previous[j] + 1 : 0;
			longest = std::max(longest, current[j + 1]);
		}
		std::swap(previous, current);
	}
	return longest;
}

// What the engine warned of so far, one line each after a line break; empty when nothing.
QString engineWarnings()
{
	QString lines;
	for (const LogLine &line : capturedLog()) {
		if (line.level != LogLevel::Info) {
			lines += u'\n' + line.message;
		}
	}
	return lines;
}

QString describe(const ProbedStream &probed)
{
	QStringList intervals;
	for (double interval : probed.keyframeIntervals) {
		intervals.append(QString::number(interval, 'f', 2));
	}
	return u"%1 %2x%3 %4 fps (%5 % of the frames) %6 kb/s, key frames after %7 s; %8 %9 Hz %10 kb/s"_s
		.arg(probed.videoCodec)
		.arg(probed.width)
		.arg(probed.height)
		.arg(probed.frameRate, 0, 'f', 1)
		.arg(probed.framesDelivered * 100, 0, 'f', 0)
		.arg(probed.videoKbps, 0, 'f', 0)
		.arg(intervals.join(u' '))
		.arg(probed.audioCodec)
		.arg(probed.audioSampleRate)
		.arg(probed.audioKbps, 0, 'f', 0);
}

} // namespace

// Each target's stream, read back from the server as a platform receives it, carries the target's encoding.
class StreamEncodingOnTheWireTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();

	void eachStreamCarriesItsTargetsSettings();

private:
	std::unique_ptr<ObsInstance> obs_;
	QTemporaryDir clipFolder_;
	OBSSourceAutoRelease moving_;
	OBSSourceAutoRelease noise_;
};

void StreamEncodingOnTheWireTest::initTestCase()
{
	QString error;
	const QString clip = clipFolder_.filePath(u"moving.mkv"_s);
	QVERIFY2(makeClip(clip, &error), qPrintable(error));
	obs_ = std::make_unique<ObsInstance>(kVideo);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_string(settings, "local_file", clip.toUtf8().constData());
	obs_data_set_bool(settings, "is_local_file", true);
	obs_data_set_bool(settings, "looping", true);
	moving_ = obs_source_create("ffmpeg_source", kMovingSource.toUtf8().constData(), settings, nullptr);
	QVERIFY(moving_);
	obs_set_output_source(0, moving_);
	// Where the host puts its global audio sources.
	noise_ = acquireNoiseSource();
	QVERIFY(noise_);
	obs_set_output_source(1, noise_);
}

void StreamEncodingOnTheWireTest::cleanupTestCase()
{
	obs_set_output_source(0, nullptr);
	obs_set_output_source(1, nullptr);
	noise_ = nullptr;
	if (moving_) {
		obs_source_remove(moving_);
		moving_ = nullptr;
	}
	removeFrontendCanvases();
	canvas::shutdown();
	stopObs(*obs_);
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void StreamEncodingOnTheWireTest::eachStreamCarriesItsTargetsSettings()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	manager.canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout(kVertical, kMovingSource));
	for (const WireCase &row : kCases) {
		OutputTarget target = manualTarget(row.id, server.serverUrl(), u"key-"_s + row.id);
		target.encoderGroup = row.group;
		target.useSharedEncoder = row.sharedEncoders;
		target.videoBitrateKbps = row.videoKbps;
		target.audioBitrateKbps = row.audioKbps;
		target.keyframeSeconds = row.keyframeSeconds;
		streaming.add(target);
		QVERIFY2(manager.startTarget(row.id), qPrintable(row.id));
	}
	for (const WireCase &row : kCases) {
		QVERIFY2(streaming.waitForLive(row.id), qPrintable(row.id));
		QVERIFY2(server.waitForStream(u"key-"_s + row.id, kWaitMs), qPrintable(row.id));
	}
	// The two equal main targets share one pair, the shared vertical target has one alone, and the targets with
	// encoders of their own are in none.
	QCOMPARE(manager.sharedEncoderSetCount(), 2);
	QCOMPARE(manager.findRuntime(kCases[1].id)->encoderKey, manager.findRuntime(kCases[0].id)->encoderKey);
	// Each video encoder stays on the video its target streams, and scales only from a size other than its own,
	// in its own connection to that video: libobs's GPU scaling would put it on a video of its own making, which
	// libobs frees under other encoders of the same size when they restart together.
	video_t *verticalVideo = canvas::video(manager.moduleCanvas(EncoderGroup::Vertical));
	QVERIFY(verticalVideo);
	for (const WireCase &row : kCases) {
		obs_encoder_t *encoder = obs_output_get_video_encoder(manager.findRuntime(row.id)->output);
		const bool vertical = row.group == EncoderGroup::Vertical;
		QVERIFY2(obs_encoder_video(encoder) == (vertical ? verticalVideo : obs_get_video()),
			 qPrintable(row.id));
		QVERIFY2(obs_encoder_scaling_enabled(encoder) == !vertical, qPrintable(row.id));
		QVERIFY2(!obs_encoder_gpu_scaling_enabled(encoder), qPrintable(row.id));
	}

	obs_video_info host{};
	QVERIFY(obs_get_video_info(&host));
	const double hostFrameRate = double(host.fps_num) / host.fps_den;
	// The video a target's output has sent so far, in seconds of stream time.
	const auto sentSeconds = [&](const QString &id) {
		const OutputRuntime *runtime = manager.findRuntime(id);
		return runtime ? obs_output_get_total_frames(runtime->output) / hostFrameRate : 0.0;
	};
	// One window for all streams at once.
	std::vector<std::unique_ptr<StreamProbe>> probes;
	QList<double> sentAtProbe;
	for (const WireCase &row : kCases) {
		sentAtProbe.append(sentSeconds(row.id));
		probes.push_back(std::make_unique<StreamProbe>(server.streamUrl(u"key-"_s + row.id), kWindowSeconds));
	}
	QList<ProbedStream> received;
	// The window is stream time. When the encoders fall behind on a busy machine, the host skips frames and stream
	// time runs slower than the clock: over twelve times slower, measured, with the machine busy five times beyond
	// its cores. So the wait follows the stream, as long as it moves: until it has sent the window beyond where it
	// was when the probe was started, a key-frame interval and five seconds more for a late start of ffprobe; then
	// ffprobe has a minute to finish. A stream that stops moving for a minute fails at once; the overall bound
	// stays below the watchdog this test is given (see tests/CMakeLists.txt).
	const QDeadlineTimer windowDeadline(kStreamTimeWaitMs);
	for (qsizetype i = 0; i < kCases.size(); ++i) {
		const WireCase &row = kCases[i];
		const double needed = sentAtProbe[i] + kWindowSeconds + row.keyframeSeconds + 5;
		double sent = sentSeconds(row.id);
		QElapsedTimer sinceMoved;
		sinceMoved.start();
		while (sent < needed) {
			QVERIFY2(sinceMoved.elapsed() < kStreamStallMs && !windowDeadline.hasExpired(),
				 qPrintable(u"%1 sent %2 s of video, %3 s needed; %4"_s.arg(row.id)
						    .arg(sent, 0, 'f', 1)
						    .arg(needed, 0, 'f', 1)
						    .arg(windowDeadline.hasExpired() ? u"the wait's bound passed"_s
										     : u"the stream stopped moving"_s) +
					    engineWarnings()));
			QTest::qWait(100);
			const double now = sentSeconds(row.id);
			if (now > sent) {
				sent = now;
				sinceMoved.restart();
			}
		}
		QString error;
		const std::optional<ProbedStream> probed = probes[i]->result(QDeadlineTimer(60000), &error);
		QVERIFY2(probed, qPrintable(error));
		// What the user set: the target's own rates and interval, its group's size.
		EncoderGroupSettings settings = manager.encoderGroupSettings(0);
		if (row.group == EncoderGroup::Vertical) {
			settings.width = kVertical.width();
			settings.height = kVertical.height();
		}
		settings.videoBitrateKbps = row.videoKbps;
		settings.audioBitrateKbps = row.audioKbps;
		settings.keyframeSeconds = row.keyframeSeconds;
		qInfo().noquote() << row.id << describe(*probed);
		QVERIFY2(matchesSettings(*probed, settings, hostFrameRate, &error),
			 qPrintable(u"%1: %2 (%3)"_s.arg(row.id, error, describe(*probed))));
		QCOMPARE(probed->audioSampleRate, int(audio_output_get_sample_rate(obs_get_audio())));
		received.append(*probed);
	}
	// The two targets that share encoders carry one encoding, packet for packet: at least a second of it in a row,
	// which two encodings never match by chance.
	const QList<qint64> &first = received[0].videoPacketSizes;
	const QList<qint64> &second = received[1].videoPacketSizes;
	const qsizetype sharedRun = longestSharedRun(first, second);
	const QString sharedFinding =
		u"%1 and %2 have %3 video packets in a row alike, of %4 and %5"_s.arg(kCases[0].id, kCases[1].id)
			.arg(sharedRun)
			.arg(first.size())
			.arg(second.size());
	qInfo().noquote() << sharedFinding;
	QVERIFY2(sharedRun >= hostFrameRate, qPrintable(sharedFinding));

	manager.stopAllTargets();
	for (const WireCase &row : kCases) {
		QVERIFY2(streaming.waitForReleased(row.id), qPrintable(row.id));
	}
}

QTEST_GUILESS_MAIN(StreamEncodingOnTheWireTest)
#include "tst_StreamEncodingOnTheWire.moc"
