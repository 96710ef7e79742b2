// Whether streams hold through dropped connections, and what the host keeps per start and per reconnect. Four
// targets stream at 320 x 180 (the vertical one 180 x 320) and 400 kbps with reconnection on (20 retries, the delay
// given): two share one encoder pair on the main video, one has encoders of its own, one streams the vertical
// canvas. The local RTMP server is killed as soon as every target is back, and started again on the same port 2 to
// 5 s later. Per restart each target's time from the server's return to the server listing its stream with the
// output's sent bytes moving again; a target not back in time is lost, with what it showed meanwhile, and one that
// shows live while its sent bytes stand still is counted. Every N restarts the process's memory, descriptors and
// threads and the host's live allocations; at the end the host's leak counter.
//
// The same runs on plain libobs outputs without the engine (--subject plain), so that the host's share is told
// from ours: own encoders at the base size (--scale none), own encoders scaled by the GPU (--scale gpu), or scaled
// by the CPU as the engine scales them (--scale cpu); with --share the outputs share one encoder pair; with
// --fresh the host does not reconnect them, a dropped output is replaced by a new one on the same encoders; --release
// chooses how they are let go at the end. --base sets the size libobs renders at: at 320x180 the encoders need no
// scaling.
//
// --mode cycles starts and stops the same outputs instead, timing start to live and stop to released.
//
// --mode hangs lets the ingest hang instead of dying: the targets stream through a relay in front of the server,
// which stops reading every open connection (their publishers' sends block, as against a server whose processes
// stopped); once every target is noticed (the host reconnects it, or the module gives it a new output) the server is
// killed 3 s later and started again after the away time, as a supervisor restarts a hung server. Per round who
// noticed each target and when, and whether it came back.
//
// --mode attempts measures the host's own reconnect attempts against an address that drops every packet: one plain
// output streams, the server is killed and its port taken by one whose queue is full, so that the kernel drops
// every connection request as a firewall's DROP rule would; the time between the host's announcements, less the
// announced delay, is what each attempt took.
//
// --size sets the targets' size (the vertical one is upright) and --kbps their video bitrate; with --base
// 1920x1080 --size 1280x720 --kbps 2500 the run is at a size users stream.
#include <QtTest>

#include <tests/bench/BenchSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpRelay.hpp>
#include <tests/fixtures/RtmpServer.hpp>
#include <tests/fixtures/SilentPort.hpp>

#include <platform/Canvas.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr int kAudioKbps = 64;
constexpr int kKeyframeSeconds = 1;
constexpr int kRetries = 20;
constexpr int kStartWaitMs = 30000;
constexpr int kSampleMs = 200;
constexpr char kPictureName[] = "vrx-soak-picture";

struct Options {
	QString mode = QStringLiteral("restarts");
	QString subject = QStringLiteral("engine");
	QString scale = QStringLiteral("gpu");
	bool share = false;
	// The targets' size and video bitrate.
	int width = 320;
	int height = 180;
	int videoKbps = 400;
	int outputs = 0;
	int count = 20;
	int delaySeconds = 2;
	int every = 5;
	int waitSeconds = 60;
	int silentSeconds = 10;
	int awayMinMs = 2000;
	int awayMaxMs = 5000;
	quint32 seed = 1;
	ObsVideo base{640, 360, 30};
	bool moving = false;
	// Plain outputs without the host's reconnection: a dropped output is replaced by a new one.
	bool fresh = false;
	// How plain outputs are let go at the end: "stop" (stop, wait, force if needed), "force" (force at once) or
	// "release" (released while active, which the host forces in its destruction).
	QString release = QStringLiteral("stop");
};

// What one target shows at a moment.
struct TargetView {
	QString id;
	QString key;
	// The output it streams through now, compared only: a target whose output was replaced has a new one.
	const void *output = nullptr;
	quint64 bytes = 0;
	// Shown as streaming: by the engine, Live and not reconnecting; by libobs, active and not reconnecting.
	bool shownLive = false;
	// The host's own flags of the output.
	bool active = false;
	bool reconnecting = false;
	// What the engine shows, for the record; empty for plain outputs.
	QString stateText;
	// Where a silent output's packets stop: the frames the output took, whether its encoders run. (The frames of
	// the video encoder's video are not read: after the host's loss that video may be freed.)
	quint64 outputFrames = 0;
	bool videoEncoderActive = false;
	bool audioEncoderActive = false;
};

// The host's own view of the output.
void readHostFlags(obs_output_t *output, TargetView &view)
{
	view.output = output;
	view.bytes = obs_output_get_total_bytes(output);
	view.active = obs_output_active(output);
	view.reconnecting = obs_output_reconnecting(output);
	view.outputFrames = quint64(obs_output_get_total_frames(output));
	if (obs_encoder_t *video = obs_output_get_video_encoder(output)) {
		view.videoEncoderActive = obs_encoder_active(video);
	}
	if (obs_encoder_t *audio = obs_output_get_audio_encoder(output, 0)) {
		view.audioEncoderActive = obs_encoder_active(audio);
	}
}

// The targets under test, started and stopped as a whole.
class Subject {
public:
	virtual ~Subject() = default;
	virtual bool start() = 0;
	virtual std::vector<TargetView> views() = 0;
	// Asks every target to stop and waits until each has let go of its output.
	virtual bool stopAndRelease() = 0;
	// Called at every sample, on the thread that runs the bench.
	virtual void tick() {}
};

// The four targets through the engine.
class EngineSubject final : public Subject {
public:
	EngineSubject(const QString &serverUrl, const Options &options)
	{
		EncoderGroupSettings settings = streaming_.manager.encoderGroupSettings(int(EncoderGroup::Horizontal));
		settings.width = options.width;
		settings.height = options.height;
		streaming_.manager.setEncoderGroupSettings(settings);
		VerticalLayout layout;
		layout.width = options.height;
		layout.height = options.width;
		VerticalLayoutItem item;
		item.id = QStringLiteral("whole");
		item.sourceName = QString::fromLatin1(kPictureName);
		item.rect = QRectF(0, 0, layout.width, layout.height);
		item.fitMode = FitMode::Stretch;
		layout.items = {item};
		streaming_.manager.canvasLayout(EncoderGroup::Vertical).setLayout(layout);
		const auto add = [&](const QString &id, EncoderGroup group, bool shared) {
			OutputTarget target = manualTarget(id, serverUrl, QStringLiteral("key-%1").arg(id));
			target.encoderGroup = group;
			target.useSharedEncoder = shared;
			target.videoBitrateKbps = options.videoKbps;
			target.audioBitrateKbps = kAudioKbps;
			target.keyframeSeconds = kKeyframeSeconds;
			target.videoEncoderId = QStringLiteral("obs_x264");
			target.reconnectEnabled = true;
			target.reconnectMaxRetries = kRetries;
			target.reconnectDelaySeconds = options.delaySeconds;
			streaming_.add(target);
			ids_.append(id);
		};
		add(QStringLiteral("pair-a"), EncoderGroup::Horizontal, true);
		add(QStringLiteral("pair-b"), EncoderGroup::Horizontal, true);
		add(QStringLiteral("own"), EncoderGroup::Horizontal, false);
		add(QStringLiteral("vertical"), EncoderGroup::Vertical, true);
	}

	bool start() override
	{
		bool started = true;
		for (const QString &id : ids_) {
			started = streaming_.manager.startTarget(id) && started;
		}
		return started;
	}

	std::vector<TargetView> views() override
	{
		std::vector<TargetView> views;
		for (const QString &id : ids_) {
			const TargetRuntimeStatus status = streaming_.manager.runtimeStatus(id);
			TargetView view;
			view.id = id;
			view.key = QStringLiteral("key-%1").arg(id);
			view.shownLive = streaming_.status(id) == TargetStatus::Live &&
					 status.outputState != OutputState::Reconnecting;
			view.stateText = status.stateText;
			if (const OutputRuntime *runtime = streaming_.manager.findRuntime(id);
			    runtime && runtime->output) {
				readHostFlags(runtime->output, view);
			}
			views.push_back(view);
		}
		return views;
	}

	bool stopAndRelease() override { return streaming_.stopAndReleaseAll(); }

private:
	StreamingManager streaming_;
	QStringList ids_;
};

// Plain libobs outputs with encoders made as the engine makes them, without the engine.
class PlainSubject final : public Subject {
public:
	PlainSubject(const QString &serverUrl, const Options &options) : serverUrl_(serverUrl), options_(options)
	{
		const int count = options.outputs > 0 ? options.outputs : (options.share ? 2 : 1);
		for (int i = 0; i < count; ++i) {
			ids_.append(QStringLiteral("plain-%1").arg(i));
		}
	}
	~PlainSubject() override { stopAndRelease(); }

	bool start() override
	{
		Encoders shared;
		for (const QString &id : ids_) {
			Output made;
			made.id = id;
			OBSDataAutoRelease settings = obs_data_create();
			obs_data_set_string(settings, "server", serverUrl_.toUtf8().constData());
			obs_data_set_string(settings, "key", QStringLiteral("key-%1").arg(id).toUtf8().constData());
			made.service = obs_service_create(
				"rtmp_custom", qPrintable(QStringLiteral("service_%1").arg(id)), settings, nullptr);
			made.output = obs_output_create("rtmp_output", qPrintable(QStringLiteral("output_%1").arg(id)),
							nullptr, nullptr);
			if (!made.service || !made.output) {
				return false;
			}
			if (!options_.share || !shared.video) {
				made.encoders = makeEncoders(id);
				if (!made.encoders.video || !made.encoders.audio) {
					return false;
				}
				if (options_.share) {
					shared = {obs_encoder_get_ref(made.encoders.video),
						  obs_encoder_get_ref(made.encoders.audio)};
				}
			} else {
				made.encoders = {obs_encoder_get_ref(shared.video), obs_encoder_get_ref(shared.audio)};
			}
			connect(made);
			outputs_.push_back(std::move(made));
		}
		bool started = true;
		for (const Output &output : outputs_) {
			started = obs_output_start(output.output) && started;
		}
		return started;
	}

	// Borrowed; null before start().
	obs_output_t *output(size_t index) const
	{
		return index < outputs_.size() ? outputs_[index].output.Get() : nullptr;
	}

	std::vector<TargetView> views() override
	{
		std::vector<TargetView> views;
		for (const QString &id : ids_) {
			TargetView view;
			view.id = id;
			view.key = QStringLiteral("key-%1").arg(id);
			const auto found = std::find_if(outputs_.begin(), outputs_.end(),
							[&](const Output &output) { return output.id == id; });
			if (found != outputs_.end()) {
				readHostFlags(found->output, view);
				view.shownLive = view.active && !view.reconnecting;
			}
			views.push_back(view);
		}
		return views;
	}

	// With fresh outputs: an output that ended is released, and a new one with the same encoders starts once the
	// reconnect delay has passed since the end was seen.
	void tick() override
	{
		if (!options_.fresh) {
			return;
		}
		for (Output &output : outputs_) {
			if (obs_output_active(output.output)) {
				output.endedAt.invalidate();
				continue;
			}
			if (!output.endedAt.isValid()) {
				output.endedAt.start();
				continue;
			}
			if (output.endedAt.elapsed() < options_.delaySeconds * 1000) {
				continue;
			}
			output.output = obs_output_create(
				"rtmp_output",
				qPrintable(QStringLiteral("output_%1_%2").arg(output.id).arg(++replacements_)), nullptr,
				nullptr);
			connect(output);
			obs_output_start(output.output);
			output.endedAt.invalidate();
		}
	}

	// Lets go of every output as --release says (stop: waits up to 15 s for each output to end, then forces it);
	// outputs go before their encoders, as the engine releases them.
	bool stopAndRelease() override
	{
		bool clean = true;
		for (const Output &output : outputs_) {
			if (options_.release == u"stop") {
				obs_output_stop(output.output);
			} else if (options_.release == u"force") {
				obs_output_force_stop(output.output);
			}
		}
		for (const Output &output : outputs_) {
			if (options_.release != u"release" &&
			    !waitUntil([&] { return !obs_output_active(output.output); }, 15000)) {
				clean = false;
				obs_output_force_stop(output.output);
			}
		}
		for (Output &output : outputs_) {
			output.output = nullptr;
			output.service = nullptr;
		}
		outputs_.clear();
		return clean;
	}

private:
	struct Encoders {
		OBSEncoderAutoRelease video;
		OBSEncoderAutoRelease audio;
	};
	struct Output {
		QString id;
		OBSServiceAutoRelease service;
		OBSOutputAutoRelease output;
		Encoders encoders;
		// Since when a fresh output's predecessor is seen ended.
		QElapsedTimer endedAt;
	};

	void connect(Output &output) const
	{
		obs_output_set_service(output.output, output.service);
		obs_output_set_reconnect_settings(output.output, options_.fresh ? 0 : kRetries, options_.delaySeconds);
		obs_output_set_video_encoder(output.output, output.encoders.video);
		obs_output_set_audio_encoder(output.output, output.encoders.audio, 0);
	}

	Encoders makeEncoders(const QString &id) const
	{
		OBSDataAutoRelease video = obs_data_create();
		obs_data_set_string(video, "rate_control", "CBR");
		obs_data_set_int(video, "bitrate", options_.videoKbps);
		obs_data_set_int(video, "max_bitrate", options_.videoKbps);
		obs_data_set_int(video, "keyint_sec", kKeyframeSeconds);
		obs_data_set_string(video, "profile", "high");
		obs_data_set_string(video, "preset", "veryfast");
		Encoders made;
		made.video = obs_video_encoder_create("obs_x264", qPrintable(QStringLiteral("video_%1").arg(id)), video,
						      nullptr);
		OBSDataAutoRelease audio = obs_data_create();
		obs_data_set_int(audio, "bitrate", kAudioKbps);
		made.audio = obs_audio_encoder_create("ffmpeg_aac", qPrintable(QStringLiteral("audio_%1").arg(id)),
						      audio, 0, nullptr);
		if (!made.video || !made.audio) {
			return made;
		}
		if (options_.scale != u"none") {
			obs_encoder_set_scaled_size(made.video, options_.width, options_.height);
		}
		if (options_.scale == u"gpu") {
			obs_encoder_set_gpu_scale_type(made.video, OBS_SCALE_BICUBIC);
		}
		obs_encoder_set_video(made.video, obs_get_video());
		obs_encoder_set_audio(made.audio, obs_get_audio());
		return made;
	}

	const QString serverUrl_;
	const Options &options_;
	QStringList ids_;
	std::vector<Output> outputs_;
	int replacements_ = 0;
};

// MARK: - Figures

struct Resources {
	long rssKb = 0;
	long vmKb = 0;
	int threads = 0;
	int descriptors = 0;
	long hostAllocations = 0;
};

long statusField(const QByteArray &status, const char *field)
{
	for (const QByteArray &line : status.split('\n')) {
		if (line.startsWith(field)) {
			return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
		}
	}
	return -1;
}

Resources sampleResources()
{
	QFile file(QStringLiteral("/proc/self/status"));
	Resources sample;
	if (!file.open(QIODevice::ReadOnly)) {
		return sample;
	}
	const QByteArray status = file.readAll();
	sample.rssKb = statusField(status, "VmRSS:");
	sample.vmKb = statusField(status, "VmSize:");
	sample.threads = int(statusField(status, "Threads:"));
	sample.descriptors =
		int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
	sample.hostAllocations = bnum_allocs();
	return sample;
}

void printResources(const char *label, int round, const Resources &sample)
{
	std::printf("resources %s %d: rss %ld kB, vm %ld MB, descriptors %d, threads %d, host allocations %ld\n", label,
		    round, sample.rssKb, sample.vmKb / 1024, sample.descriptors, sample.threads,
		    sample.hostAllocations);
	std::fflush(stdout);
}

void printGrowth(const char *unit, int rounds, const Resources &first, const Resources &last)
{
	if (rounds <= 0) {
		return;
	}
	std::printf("growth per %s over %d: rss %.1f kB, vm %.2f MB, descriptors %.2f, threads %.2f, host allocations "
		    "%.1f\n",
		    unit, rounds, double(last.rssKb - first.rssKb) / rounds,
		    double(last.vmKb - first.vmKb) / 1024.0 / rounds,
		    double(last.descriptors - first.descriptors) / rounds,
		    double(last.threads - first.threads) / rounds,
		    double(last.hostAllocations - first.hostAllocations) / rounds);
}

struct Spread {
	qint64 median = 0;
	qint64 max = 0;
};

Spread spread(std::vector<qint64> values)
{
	if (values.empty()) {
		return {};
	}
	std::sort(values.begin(), values.end());
	return {values[values.size() / 2], values.back()};
}

// The keys the server lists as publishing; nullopt when its page cannot be read.
std::optional<QStringList> publishingKeys(RtmpServer &server)
{
	const std::optional<QList<PublishedStream>> streams = server.streams();
	if (!streams) {
		return std::nullopt;
	}
	QStringList keys;
	for (const PublishedStream &stream : *streams) {
		if (stream.publishing) {
			keys.append(stream.key);
		}
	}
	return keys;
}

// The module's own warnings of the connections it counted as dropped and the new outputs that could not connect,
// since the log lines were last dropped.
void printWatchWarnings()
{
	for (const LogLine &line : capturedLog()) {
		if (line.level == LogLevel::Warning &&
		    (line.message.contains(u"counts as dropped"_s) || line.message.contains(u"could not connect"_s))) {
			std::printf("  module: %s\n", qPrintable(line.message));
		}
	}
}

// Clears what the fixtures keep of every log line, which would otherwise count as the process's growth.
void dropKeptLogLines(ObsInstance &obs)
{
	obs.clearLog();
	clearCapturedLog();
}

// MARK: - Restarts

struct TargetRecord {
	int back = 0;
	int backInTime = 0;
	int silentLive = 0;
	// Restarts after which the target came back through a new output, and how long those took.
	int replaced = 0;
	std::vector<qint64> replacedBackMs;
	std::vector<qint64> backMs;
	bool lost = false;
};

// Watches every target until each not lost before is back, or the wait is over. A target is back once the server
// lists its key and its sent bytes have moved since the wait began (a new output's from nothing). Counts
// live-but-silent spells once each.
class Watch {
public:
	Watch(Subject &subject, RtmpServer &server, const Options &options)
		: subject_(subject),
		  server_(server),
		  options_(options)
	{
	}

	// Samples until every target in waitFor is back or the time is up; returns the milliseconds each took.
	std::map<QString, qint64> untilBack(const QStringList &waitFor, int timeoutMs,
					    std::map<QString, TargetRecord> &records)
	{
		std::map<QString, qint64> backAt;
		std::map<QString, TargetView> atStart;
		for (const TargetView &view : subject_.views()) {
			atStart[view.id] = view;
		}
		QElapsedTimer clock;
		clock.start();
		while (true) {
			subject_.tick();
			const std::vector<TargetView> views = subject_.views();
			const std::optional<QStringList> keys = publishingKeys(server_);
			for (const TargetView &view : views) {
				trackSilence(view, records[view.id]);
				const TargetView &start = atStart[view.id];
				const bool moved =
					view.output == start.output ? view.bytes > start.bytes : view.bytes > 0;
				if (!backAt.count(view.id) && keys && keys->contains(view.key) && moved) {
					backAt[view.id] = clock.elapsed();
				}
			}
			const bool allBack = std::all_of(waitFor.begin(), waitFor.end(),
							 [&](const QString &id) { return backAt.count(id) > 0; });
			if (allBack || clock.elapsed() > timeoutMs) {
				return backAt;
			}
			QTest::qWait(kSampleMs);
		}
	}

	// Samples for that long without waiting for anything.
	void observe(int milliseconds, std::map<QString, TargetRecord> &records)
	{
		QElapsedTimer clock;
		clock.start();
		while (clock.elapsed() < milliseconds) {
			subject_.tick();
			for (const TargetView &view : subject_.views()) {
				trackSilence(view, records[view.id]);
			}
			QTest::qWait(kSampleMs);
		}
	}

	// What noticed a target's hung connection, and after how many milliseconds.
	struct Noticed {
		QString by;
		qint64 ms = 0;
	};
	// Samples until every target in waitFor is noticed, or the time is up: the host reconnects its output, the
	// engine gives it a new one, or the target has ended.
	std::map<QString, Noticed> untilNoticed(const QStringList &waitFor,
						const std::map<QString, const void *> &before, int timeoutMs,
						std::map<QString, TargetRecord> &records)
	{
		std::map<QString, Noticed> noticed;
		QElapsedTimer clock;
		clock.start();
		while (true) {
			subject_.tick();
			for (const TargetView &view : subject_.views()) {
				trackSilence(view, records[view.id]);
				if (noticed.count(view.id)) {
					continue;
				}
				const auto found = before.find(view.id);
				const void *was = found == before.end() ? nullptr : found->second;
				if (!view.output) {
					noticed[view.id] = {QStringLiteral("ended"), clock.elapsed()};
				} else if (view.output != was) {
					noticed[view.id] = {QStringLiteral("new output"), clock.elapsed()};
				} else if (view.reconnecting || !view.active) {
					noticed[view.id] = {QStringLiteral("host"), clock.elapsed()};
				}
			}
			const bool all = std::all_of(waitFor.begin(), waitFor.end(),
						     [&](const QString &id) { return noticed.count(id) > 0; });
			if (all || clock.elapsed() > timeoutMs) {
				return noticed;
			}
			QTest::qWait(kSampleMs);
		}
	}

	QString describe(const TargetView &view)
	{
		const Silence &silence = silences_[view.id];
		return QStringLiteral("%1%2, %3, %4, bytes still for %5 s%6; output frames %7, encoders %8")
			.arg(view.shownLive ? QStringLiteral("shown live") : QStringLiteral("not shown live"),
			     view.stateText.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(view.stateText),
			     view.active ? QStringLiteral("active") : QStringLiteral("inactive"),
			     view.reconnecting ? QStringLiteral("reconnecting") : QStringLiteral("not reconnecting"))
			.arg(double(silence.since.isValid() ? silence.since.elapsed() : 0) / 1000.0, 0, 'f', 1)
			.arg(silence.counted ? QStringLiteral(", counted live while silent") : QString())
			.arg(view.outputFrames)
			.arg(QStringLiteral("%1/%2").arg(view.videoEncoderActive ? u"active"_s : u"inactive"_s,
							 view.audioEncoderActive ? u"active"_s : u"inactive"_s));
	}

private:
	struct Silence {
		const void *output = nullptr;
		quint64 bytes = 0;
		QElapsedTimer since;
		bool counted = false;
	};

	void trackSilence(const TargetView &view, TargetRecord &record)
	{
		Silence &silence = silences_[view.id];
		// A new output's silence starts with it.
		if (!silence.since.isValid() || view.bytes != silence.bytes || view.output != silence.output) {
			silence.output = view.output;
			silence.bytes = view.bytes;
			silence.since.start();
			silence.counted = false;
			return;
		}
		if (view.shownLive && !silence.counted && silence.since.elapsed() >= options_.silentSeconds * 1000) {
			silence.counted = true;
			record.silentLive += 1;
		}
	}

	Subject &subject_;
	RtmpServer &server_;
	const Options &options_;
	std::map<QString, Silence> silences_;
};

// Starts every target and waits until each is live; the targets' ids, or none when they did not all go live.
QStringList startAll(Subject &subject, Watch &watch, std::map<QString, TargetRecord> &records)
{
	QStringList ids;
	for (const TargetView &view : subject.views()) {
		ids.append(view.id);
		records[view.id];
	}
	if (!subject.start()) {
		std::fprintf(stderr, "The targets did not start.\n");
		return {};
	}
	if (watch.untilBack(ids, kStartWaitMs, records).size() != size_t(ids.size())) {
		std::fprintf(stderr, "Not every target went live at first.\n");
		return {};
	}
	return ids;
}

bool runRestarts(Subject &subject, BenchStage &stage, const Options &options)
{
	RtmpServer &server = stage.server;
	std::map<QString, TargetRecord> records;
	Watch watch(subject, server, options);
	const QStringList ids = startAll(subject, watch, records);
	if (ids.isEmpty()) {
		return false;
	}
	dropKeptLogLines(*stage.obs);
	const Resources baseline = sampleResources();
	printResources("after restart", 0, baseline);
	Resources last = baseline;
	QRandomGenerator random(options.seed);
	for (int restart = 1; restart <= options.count; ++restart) {
		std::map<QString, const void *> outputsBefore;
		for (const TargetView &view : subject.views()) {
			outputsBefore[view.id] = view.output;
		}
		server.kill();
		const int awayMs = options.awayMinMs + int(random.bounded(options.awayMaxMs - options.awayMinMs + 1));
		watch.observe(awayMs, records);
		if (!server.start()) {
			std::fprintf(stderr, "The server did not start again: %s\n", qPrintable(server.error()));
			return false;
		}
		QStringList waitFor;
		for (const QString &id : ids) {
			if (!records[id].lost) {
				waitFor.append(id);
			}
		}
		const std::map<QString, qint64> backAt = watch.untilBack(waitFor, options.waitSeconds * 1000, records);
		QString line = QStringLiteral("restart %1 away %2 ms:").arg(restart).arg(awayMs);
		for (const TargetView &view : subject.views()) {
			TargetRecord &record = records[view.id];
			const auto found = backAt.find(view.id);
			if (found != backAt.end()) {
				record.back += 1;
				record.backMs.push_back(found->second);
				record.backInTime += found->second <= (options.delaySeconds + 10) * 1000 ? 1 : 0;
				record.lost = false;
				const bool replaced = view.output != outputsBefore[view.id];
				if (replaced) {
					record.replaced += 1;
					record.replacedBackMs.push_back(found->second);
				}
				line += QStringLiteral(" %1 %2 ms%3;")
						.arg(view.id)
						.arg(found->second)
						.arg(replaced ? u" (new output)"_s : QString());
			} else {
				record.lost = true;
				line += QStringLiteral(" %1 LOST (%2);").arg(view.id, watch.describe(view));
			}
		}
		std::printf("%s\n", qPrintable(line));
		printWatchWarnings();
		std::fflush(stdout);
		dropKeptLogLines(*stage.obs);
		if (restart % options.every == 0 || restart == options.count) {
			last = sampleResources();
			printResources("after restart", restart, last);
		}
	}
	std::printf("summary over %d restarts (back: from the server's return until it lists the stream and bytes "
		    "move):\n",
		    options.count);
	for (const QString &id : ids) {
		const TargetRecord &record = records[id];
		const Spread times = spread(record.backMs);
		const Spread replacedTimes = spread(record.replacedBackMs);
		std::printf("  %-10s back %d of %d (within delay + 10 s: %d), median %lld ms, max %lld ms, "
			    "live while silent %d, through a new output %d (max %lld ms)\n",
			    qPrintable(id), record.back, options.count, record.backInTime, times.median, times.max,
			    record.silentLive, record.replaced, replacedTimes.max);
	}
	printGrowth("restart", options.count, baseline, last);
	std::fflush(stdout);
	return subject.stopAndRelease();
}

// MARK: - Hangs

bool runHangs(Subject &subject, BenchStage &stage, RtmpRelay &relay, const Options &options)
{
	RtmpServer &server = stage.server;
	std::map<QString, TargetRecord> records;
	Watch watch(subject, server, options);
	const QStringList ids = startAll(subject, watch, records);
	if (ids.isEmpty()) {
		return false;
	}
	dropKeptLogLines(*stage.obs);
	std::map<QString, std::map<QString, std::vector<qint64>>> noticedMs; // by target, then by who noticed
	QRandomGenerator random(options.seed);
	for (int round = 1; round <= options.count; ++round) {
		std::map<QString, const void *> outputsBefore;
		QStringList waitFor;
		for (const TargetView &view : subject.views()) {
			outputsBefore[view.id] = view.output;
			if (!records[view.id].lost) {
				waitFor.append(view.id);
			}
		}
		relay.stallOpenConnections();
		const std::map<QString, Watch::Noticed> noticed =
			watch.untilNoticed(waitFor, outputsBefore, options.waitSeconds * 1000, records);
		watch.observe(3000, records);
		server.kill();
		const int awayMs = options.awayMinMs + int(random.bounded(options.awayMaxMs - options.awayMinMs + 1));
		watch.observe(awayMs, records);
		if (!server.start()) {
			std::fprintf(stderr, "The server did not start again: %s\n", qPrintable(server.error()));
			return false;
		}
		const std::map<QString, qint64> backAt = watch.untilBack(waitFor, options.waitSeconds * 1000, records);
		QString line = QStringLiteral("hang %1 away %2 ms:").arg(round).arg(awayMs);
		for (const TargetView &view : subject.views()) {
			TargetRecord &record = records[view.id];
			const auto seen = noticed.find(view.id);
			if (seen != noticed.end()) {
				noticedMs[view.id][seen->second.by].push_back(seen->second.ms);
				line += QStringLiteral(" %1 noticed (%2) after %3 ms,")
						.arg(view.id, seen->second.by)
						.arg(seen->second.ms);
			} else {
				line += QStringLiteral(" %1 not noticed,").arg(view.id);
			}
			const auto back = backAt.find(view.id);
			if (back != backAt.end()) {
				record.back += 1;
				record.backMs.push_back(back->second);
				record.lost = false;
				const bool replaced = view.output != outputsBefore[view.id];
				if (replaced) {
					record.replaced += 1;
					record.replacedBackMs.push_back(back->second);
				}
				line += QStringLiteral(" back %1 ms%2;")
						.arg(back->second)
						.arg(replaced ? u" (new output)"_s : QString());
			} else {
				record.lost = true;
				line += QStringLiteral(" never back (%1);").arg(watch.describe(view));
			}
		}
		std::printf("%s\n", qPrintable(line));
		printWatchWarnings();
		std::fflush(stdout);
		dropKeptLogLines(*stage.obs);
	}
	std::printf("summary over %d hangs (noticed: from the stall; back: from the server's return until it lists the "
		    "stream and bytes move; live while silent: shown live with bytes still for %d s):\n",
		    options.count, options.silentSeconds);
	for (const QString &id : ids) {
		const TargetRecord &record = records[id];
		const Spread times = spread(record.backMs);
		QString by;
		for (const auto &[who, values] : noticedMs[id]) {
			const Spread noticedSpread = spread(values);
			by += QStringLiteral(", noticed by %1 %2 times (median %3 ms, max %4 ms)")
				      .arg(who)
				      .arg(values.size())
				      .arg(noticedSpread.median)
				      .arg(noticedSpread.max);
		}
		std::printf(
			"  %-10s back %d of %d, median %lld ms, max %lld ms, through a new output %d (max %lld ms), "
			"live while silent %d%s\n",
			qPrintable(id), record.back, options.count, times.median, times.max, record.replaced,
			spread(record.replacedBackMs).max, record.silentLive, qPrintable(by));
	}
	std::fflush(stdout);
	return subject.stopAndRelease();
}

// MARK: - Attempts against an address that drops every packet

// The host's "reconnect" announcements of one output: when each came, and the delay it announced.
struct Announcements {
	struct Announcement {
		qint64 atMs = 0;
		qint64 delaySeconds = 0;
	};

	// Runs on a libobs output thread.
	static void record(void *data, calldata_t *call)
	{
		auto *self = static_cast<Announcements *>(data);
		const std::lock_guard lock(self->mutex);
		self->list.push_back({self->clock.elapsed(), calldata_int(call, "timeout_sec")});
	}
	std::vector<Announcement> copy()
	{
		const std::lock_guard lock(mutex);
		return list;
	}

	QElapsedTimer clock;
	std::mutex mutex;
	std::vector<Announcement> list;
};

bool runAttempts(BenchStage &stage, const Options &options)
{
	RtmpServer &server = stage.server;
	PlainSubject plain(server.serverUrl(), options);
	std::map<QString, TargetRecord> records;
	Watch watch(plain, server, options);
	if (!plain.start() || watch.untilBack({plain.views().front().id}, kStartWaitMs, records).empty()) {
		std::fprintf(stderr, "The output did not go live.\n");
		return false;
	}
	Announcements announcements;
	announcements.clock.start();
	OBSSignal connection(obs_output_get_signal_handler(plain.output(0)), "reconnect", &Announcements::record,
			     &announcements);
	stage.obs->clearLog();
	server.kill();
	SilentPort dropping(server.rtmpPort(), true);
	if (!dropping.listening()) {
		std::fprintf(stderr, "%s\n", qPrintable(dropping.error()));
		return false;
	}
	// The first announcement is the lost connection's; each later one ends an attempt.
	const auto attemptsEnded = [&] {
		return int(announcements.copy().size()) - 1;
	};
	QElapsedTimer clock;
	clock.start();
	// The host's own lines of its output, as they come.
	qsizetype printed = 0;
	const auto printHostLines = [&] {
		const QStringList lines = stage.obs->logLines();
		for (; printed < lines.size(); ++printed) {
			if (lines[printed].contains(u"rtmp"_s, Qt::CaseInsensitive) ||
			    lines[printed].contains(u"Output"_s)) {
				std::printf("%8.1f s  %s\n", double(announcements.clock.elapsed()) / 1000.0,
					    qPrintable(lines[printed]));
			}
		}
		std::fflush(stdout);
	};
	while (attemptsEnded() < options.count && clock.elapsed() < qint64(options.waitSeconds) * 1000) {
		printHostLines();
		QTest::qWait(kSampleMs);
	}
	printHostLines();
	const std::vector<Announcements::Announcement> seen = announcements.copy();
	std::vector<qint64> attemptMs;
	for (size_t i = 1; i < seen.size(); ++i) {
		const qint64 tookMs = seen[i].atMs - seen[i - 1].atMs - seen[i - 1].delaySeconds * 1000;
		attemptMs.push_back(tookMs);
		std::printf("attempt %zu: announced delay %lld s, the attempt took %lld ms\n", i,
			    qlonglong(seen[i - 1].delaySeconds), qlonglong(tookMs));
	}
	if (!seen.empty() && seen.size() < size_t(options.count) + 1) {
		std::printf("attempt %zu: still under way %lld ms after its announced delay of %lld s ended\n",
			    seen.size(),
			    qlonglong(clock.elapsed() - seen.back().atMs - seen.back().delaySeconds * 1000),
			    qlonglong(seen.back().delaySeconds));
	}
	const Spread took = spread(attemptMs);
	std::printf("summary: %zu attempts ended against an address that drops every packet, median %lld ms, max %lld "
		    "ms\n",
		    attemptMs.size(), took.median, took.max);
	std::fflush(stdout);
	// Refused from now on: an attempt under way ends at once, and the output can go.
	dropping.close();
	connection.Disconnect();
	return plain.stopAndRelease();
}

// MARK: - Cycles

bool runCycles(Subject &subject, BenchStage &stage, const Options &options)
{
	RtmpServer &server = stage.server;
	std::map<QString, TargetRecord> records;
	QStringList ids;
	for (const TargetView &view : subject.views()) {
		ids.append(view.id);
	}
	Watch watch(subject, server, options);
	std::vector<qint64> liveMs;
	std::vector<qint64> releasedMs;
	int failures = 0;
	Resources baseline;
	Resources last;
	for (int cycle = 1; cycle <= options.count; ++cycle) {
		QElapsedTimer clock;
		clock.start();
		if (!subject.start()) {
			failures += 1;
		}
		const std::map<QString, qint64> live = watch.untilBack(ids, kStartWaitMs, records);
		for (const auto &[id, ms] : live) {
			liveMs.push_back(ms);
		}
		if (live.size() != size_t(ids.size())) {
			failures += 1;
			std::printf("cycle %d: only %zu of %lld targets went live\n", cycle, live.size(),
				    qlonglong(ids.size()));
		}
		clock.restart();
		if (!subject.stopAndRelease()) {
			failures += 1;
			std::printf("cycle %d: not every target was released in time\n", cycle);
		}
		releasedMs.push_back(clock.elapsed());
		dropKeptLogLines(*stage.obs);
		if (cycle == 1) {
			baseline = sampleResources();
			last = baseline;
			printResources("after cycle", cycle, baseline);
		} else if (cycle % options.every == 0 || cycle == options.count) {
			last = sampleResources();
			printResources("after cycle", cycle, last);
		}
	}
	const Spread live = spread(liveMs);
	const Spread released = spread(releasedMs);
	std::printf("summary over %d cycles: start to live median %lld ms, max %lld ms; stop to released median %lld "
		    "ms, max %lld ms; failures %d\n",
		    options.count, live.median, live.max, released.median, released.max, failures);
	printGrowth("cycle", options.count - 1, baseline, last);
	std::fflush(stdout);
	return failures == 0;
}

std::optional<Options> parseOptions(const QCoreApplication &application)
{
	QCommandLineParser parser;
	parser.addHelpOption();
	const QCommandLineOption mode(u"mode"_s, u"restarts, hangs, cycles or attempts"_s, u"mode"_s, u"restarts"_s);
	const QCommandLineOption subject(u"subject"_s, u"engine or plain"_s, u"subject"_s, u"engine"_s);
	const QCommandLineOption scale(u"scale"_s, u"plain: none, gpu or cpu"_s, u"scale"_s, u"gpu"_s);
	const QCommandLineOption share(u"share"_s, u"plain: the outputs share one encoder pair"_s);
	const QCommandLineOption outputs(u"outputs"_s, u"plain: how many outputs (1, 2 with --share)"_s, u"n"_s);
	const QCommandLineOption count(u"count"_s, u"restarts, hangs, cycles or attempts"_s, u"n"_s, u"20"_s);
	const QCommandLineOption targetSize(u"size"_s, u"the targets' size, WxH (the vertical one upright)"_s,
					    u"size"_s, u"320x180"_s);
	const QCommandLineOption kbps(u"kbps"_s, u"the targets' video bitrate"_s, u"kbps"_s, u"400"_s);
	const QCommandLineOption delay(u"delay"_s, u"reconnect delay in seconds"_s, u"s"_s, u"2"_s);
	const QCommandLineOption every(u"every"_s, u"resources every N rounds"_s, u"n"_s, u"5"_s);
	const QCommandLineOption wait(u"wait"_s, u"seconds a target may take to come back"_s, u"s"_s, u"60"_s);
	const QCommandLineOption silent(u"silent"_s, u"seconds of still bytes that count as silent"_s, u"s"_s, u"10"_s);
	const QCommandLineOption away(u"away"_s, u"milliseconds the server stays away, MIN-MAX"_s, u"range"_s,
				      u"2000-5000"_s);
	const QCommandLineOption seed(u"seed"_s, u"seed of the away times"_s, u"n"_s, u"1"_s);
	const QCommandLineOption base(u"base"_s, u"the size libobs renders at, WxH"_s, u"size"_s, u"640x360"_s);
	const QCommandLineOption moving(u"moving"_s, u"a moving, noisy picture instead of one colour"_s);
	const QCommandLineOption fresh(u"fresh"_s, u"plain: a new output for a dropped one, no host reconnection"_s);
	const QCommandLineOption release(u"release"_s, u"plain: how outputs go at the end: stop, force or release"_s,
					 u"how"_s, u"stop"_s);
	parser.addOptions({mode, subject, scale, share, outputs, count, targetSize, kbps, delay, every, wait, silent,
			   away, seed, base, moving, fresh, release});
	parser.process(application);
	Options options;
	options.mode = parser.value(mode);
	options.subject = parser.value(subject);
	options.scale = parser.value(scale);
	options.share = parser.isSet(share);
	options.outputs = parser.value(outputs).toInt();
	options.count = parser.value(count).toInt();
	const QStringList targets = parser.value(targetSize).split(u'x');
	options.width = targets.value(0).toInt();
	options.height = targets.value(1).toInt();
	options.videoKbps = parser.value(kbps).toInt();
	options.delaySeconds = parser.value(delay).toInt();
	options.every = std::max(1, parser.value(every).toInt());
	options.waitSeconds = parser.value(wait).toInt();
	options.silentSeconds = parser.value(silent).toInt();
	const QStringList range = parser.value(away).split(u'-');
	options.awayMinMs = range.value(0).toInt();
	options.awayMaxMs = std::max(options.awayMinMs, range.value(1).toInt());
	options.seed = parser.value(seed).toUInt();
	const QStringList size = parser.value(base).split(u'x');
	options.base.width = size.value(0).toUInt();
	options.base.height = size.value(1).toUInt();
	options.moving = parser.isSet(moving);
	options.fresh = parser.isSet(fresh);
	options.release = parser.value(release);
	const bool known = (options.mode == u"restarts" || options.mode == u"hangs" || options.mode == u"cycles" ||
			    options.mode == u"attempts") &&
			   (options.subject == u"engine" || options.subject == u"plain") &&
			   (options.scale == u"none" || options.scale == u"gpu" || options.scale == u"cpu") &&
			   (options.release == u"stop" || options.release == u"force" || options.release == u"release");
	if (!known || options.count < 1 || options.base.width == 0 || options.base.height == 0 || options.width < 2 ||
	    options.height < 2 || options.videoKbps < 1) {
		std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
		return std::nullopt;
	}
	return options;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const std::optional<Options> options = parseOptions(application);
	if (!options) {
		return 2;
	}
	// The picture is a public source so that the vertical canvas can show it by name.
	OBSSourceAutoRelease picture;
	std::unique_ptr<BenchStage> stage = startBenchStage(options->base, [&] {
		OBSSourceAutoRelease made = options->moving ? acquireMovingSource(options->base) : nullptr;
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_int(settings, "color", 0xff3080c0);
		obs_data_set_int(settings, "width", options->base.width);
		obs_data_set_int(settings, "height", options->base.height);
		picture = obs_source_create("color_source_v3", kPictureName, settings, nullptr);
		return made ? std::move(made) : OBSSourceAutoRelease(obs_source_get_ref(picture));
	});
	if (!stage) {
		return 1;
	}
	std::printf(
		"%s on %s: %s, base %ux%u, targets %dx%d at %d kbps, %d rounds, reconnect delay %d s, away %d-%d ms, "
		"silent %d s, host %s\n",
		qPrintable(options->mode), qPrintable(options->subject),
		options->subject == u"engine"
			? "pair-a and pair-b share, own, vertical"
			: qPrintable(QStringLiteral("%1 output(s), %2 encoders, scale %3%4")
					     .arg(options->outputs > 0 ? options->outputs : (options->share ? 2 : 1))
					     .arg(options->share ? u"shared"_s : u"own"_s, options->scale,
						  options->fresh ? u", fresh outputs"_s : QString())),
		options->base.width, options->base.height, options->width, options->height, options->videoKbps,
		options->count, options->delaySeconds, options->awayMinMs, options->awayMaxMs, options->silentSeconds,
		obs_get_version_string());
	std::fflush(stdout);
	bool ok = false;
	if (options->mode == u"attempts") {
		ok = runAttempts(*stage, *options);
	} else {
		// A hung ingest is a relay in front of the server that stops reading.
		std::unique_ptr<RtmpRelay> relay;
		if (options->mode == u"hangs") {
			relay = std::make_unique<RtmpRelay>(stage->server.rtmpPort());
			if (!relay->listening()) {
				std::fprintf(stderr, "The relay did not start: %s\n", qPrintable(relay->error()));
				return 1;
			}
		}
		const QString serverUrl = relay ? relay->serverUrl() : stage->server.serverUrl();
		std::unique_ptr<Subject> subject;
		if (options->subject == u"engine") {
			subject = std::make_unique<EngineSubject>(serverUrl, *options);
		} else {
			subject = std::make_unique<PlainSubject>(serverUrl, *options);
		}
		if (options->mode == u"cycles") {
			ok = runCycles(*subject, *stage, *options);
		} else if (relay) {
			ok = runHangs(*subject, *stage, *relay, *options);
		} else {
			ok = runRestarts(*subject, *stage, *options);
		}
	}
	obs_source_remove(picture);
	picture = nullptr;
	removeFrontendCanvases();
	canvas::shutdown();
	stopObs(*stage->obs);
	std::printf("host allocations left at shutdown: %ld\n", stage->obs->leaksAtShutdown());
	// Stopped already: the stage must not stop it again.
	stage->obs.reset();
	return ok ? 0 : 1;
}
