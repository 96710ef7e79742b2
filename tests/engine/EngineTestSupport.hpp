#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <engine/HostFrontend.hpp>
#include <engine/OutputManager.hpp>
#include <engine/youtube/YouTubeAutomation.hpp>
#include <tests/fixtures/ObsFixture.hpp>

#include <util/config-file.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vrx::testing {

// The host application as the engine sees it, with the answers a test gives. Without a profile configuration,
// folder or streaming service, like a host that has none.
class FakeHostFrontend final : public HostFrontend {
public:
	~FakeHostFrontend() override { config_close(profileConfig_); }

	OBSSourceAutoRelease acquireCurrentScene() const override { return obs_source_get_ref(currentScene_); }
	std::vector<OBSSourceAutoRelease> acquireScenes() const override
	{
		std::vector<OBSSourceAutoRelease> scenes;
		for (const OBSSource &scene : scenes_) {
			scenes.emplace_back(obs_source_get_ref(scene));
		}
		return scenes;
	}
	config_data *profileConfig() const override { return profileConfig_; }
	QString profileFolder() const override { return profileFolder_; }
	QString moduleConfigPath(const QString &) const override { return QString(); }
	OBSServiceAutoRelease acquireStreamingService() const override
	{
		return streamingService_ ? obs_service_get_ref(streamingService_) : nullptr;
	}
	bool streamingActive() const override { return streamingActive_; }

	// The profile configuration from INI text; true when it parsed.
	bool setProfileConfig(const QByteArray &ini)
	{
		config_close(profileConfig_);
		profileConfig_ = nullptr;
		return config_open_string(&profileConfig_, ini.constData()) == CONFIG_SUCCESS;
	}
	// The profile configuration from a file, created when missing, so that saves reach the disk; true when it
	// opened.
	bool openProfileConfigFile(const QString &path)
	{
		config_close(profileConfig_);
		profileConfig_ = nullptr;
		return config_open(&profileConfig_, path.toUtf8().constData(), CONFIG_OPEN_ALWAYS) == CONFIG_SUCCESS;
	}
	void setProfileFolder(const QString &folder) { profileFolder_ = folder; }
	void setCurrentScene(obs_source_t *scene) { currentScene_ = scene; }
	void setScenes(const std::vector<obs_source_t *> &scenes) { scenes_.assign(scenes.begin(), scenes.end()); }
	void setStreamingService(obs_service_t *service) { streamingService_ = service; }
	void setStreamingActive(bool active) { streamingActive_ = active; }

private:
	config_data *profileConfig_ = nullptr;
	QString profileFolder_;
	OBSSource currentScene_;
	std::vector<OBSSource> scenes_;
	OBSService streamingService_;
	bool streamingActive_ = false;
};

// Nothing listens here: outputs start and then fail to connect.
inline const QString kUnreachableServer = QStringLiteral("rtmp://127.0.0.1:9/live");

// libobs ready to stream, its program showing one colour; started() tells whether it came up.
inline std::unique_ptr<ObsInstance> startObsShowing(const QColor &colour, const ObsVideo &video = {640, 360, 30})
{
	auto obs = std::make_unique<ObsInstance>(video);
	if (obs->started()) {
		OBSSourceAutoRelease source = acquireColourSource(colour, video.width, video.height);
		obs_set_output_source(0, source);
	}
	return obs;
}

// Releases the program's source, then libobs.
inline void stopObs(ObsInstance &obs)
{
	obs_set_output_source(0, nullptr);
	obs.shutdown();
}

// A clock that moves only when the test moves it. The manager's timers armed through it fire only when the test
// moves time past them (advance) or jumps to them (fireNext), each at its own due time.
struct FakeClock {
	struct Timer {
		qint64 dueMs = 0;
		int delayMs = 0;
		QPointer<QObject> context;
		std::function<void()> fire;
	};

	qint64 nowMs = 1'700'000'000'000;
	std::vector<Timer> timers;
	QList<int> firedDelays; // of every timer fired so far, in order

	Clock function()
	{
		return Clock([this] { return nowMs; },
			     [this](QObject *context, int delayMs, std::function<void()> fire) {
				     timers.push_back({nowMs + delayMs, delayMs, context, std::move(fire)});
			     });
	}
	// The delays of the timers still pending, in the order they were armed.
	QList<int> pendingDelays() const
	{
		QList<int> delays;
		for (const Timer &timer : timers) {
			delays.append(timer.delayMs);
		}
		return delays;
	}
	// Moves to the earliest pending timer and fires it; false when none is pending.
	bool fireNext()
	{
		if (timers.empty()) {
			return false;
		}
		const auto next = std::min_element(timers.begin(), timers.end(),
						   [](const Timer &a, const Timer &b) { return a.dueMs < b.dueMs; });
		Timer timer = std::move(*next);
		timers.erase(next);
		nowMs = std::max(nowMs, timer.dueMs);
		firedDelays.append(timer.delayMs);
		if (timer.context) {
			timer.fire();
		}
		return true;
	}
	// Moves time on by ms, firing every timer that falls due on the way.
	void advance(qint64 ms)
	{
		const qint64 end = nowMs + ms;
		while (std::any_of(timers.begin(), timers.end(), [end](const Timer &t) { return t.dueMs <= end; })) {
			fireNext();
		}
		nowMs = end;
	}
};

// What tests need of the manager's insides.
class OutputManagerTestAccess {
public:
	// Puts a target into the registry as a load would, without saving.
	static OutputTarget &appendTarget(OutputManager &manager, const OutputTarget &target)
	{
		manager.targets_.append(target);
		return manager.targets_.last();
	}
	static int runtimeCount(const OutputManager &manager) { return int(manager.runtimes_.size()); }
	// Where the YouTube automation sends its requests.
	static void setYouTubeEndpoints(OutputManager &manager, const QUrl &apiBase, const QUrl &tokenUrl,
					const QUrl &commentViewerBase)
	{
		manager.youtube_->youtubeApiBase_ = apiBase;
		manager.youtube_->youtubeTokenUrl_ = tokenUrl;
		manager.youtube_->commentViewerBase_ = commentViewerBase;
	}
	// A session of the target as it stands once RTMP has connected after its preflight chose the broadcast,
	// without an output; the YouTube start check can run on it. The new session number.
	static quint64 connectYouTubeSession(OutputManager &manager, const QString &targetId,
					     const QString &broadcastId, const QString &streamKey)
	{
		manager.runtimes_.push_back(std::make_unique<OutputRuntime>());
		OutputRuntime &runtime = *manager.runtimes_.back();
		runtime.session = manager.nextSession_++;
		runtime.targetId = targetId;
		runtime.streamKeyOverride = streamKey;
		runtime.rtmpConnectedAtMs = manager.now();
		manager.findTarget(targetId)->status = TargetStatus::Live;
		TargetRuntimeStatus &status = manager.runtimeStatusRef(targetId);
		status.youtubeBroadcastId = broadcastId;
		manager.setRuntimeState(targetId, runtime.session, OutputState::Sending, QStringLiteral("RTMP sending"),
					0);
		manager.setRuntimePhase(targetId, runtime.session, YouTubePhase::CheckingAfterRtmp,
					QStringLiteral("RTMP connected - checking YouTube Live"), QString());
		return runtime.session;
	}
	// The comment viewer at an address nothing listens on, for every test that is not about it.
	static void closeCommentViewer(OutputManager &manager)
	{
		manager.youtube_->commentViewerBase_ = QUrl(QStringLiteral("http://127.0.0.1:9"));
	}
	// The targets whose outputs are still being released on threads of their own.
	static QStringList releasingTargets(const OutputManager &manager)
	{
		return manager.releaser_->releasingTargets();
	}
	// The canvas a release under way of the target holds; null when none.
	static canvas::Canvas *canvasHeldForRelease(const OutputManager &manager, const QString &targetId)
	{
		return manager.releaser_->heldCanvas(targetId);
	}
	// The output watch reads the time and arms its one-second checks on this clock from now on.
	static void setOutputWatchClock(OutputManager &manager, Clock clock)
	{
		manager.outputWatchClock_ = std::move(clock);
	}
	// How long the output watch lets the target's connected output send nothing, having sent that many bytes.
	static qint64 silenceLimitMs(const OutputManager &manager, const QString &targetId, quint64 bytesSent)
	{
		return manager.silenceLimitMs(*manager.findRuntime(targetId), bytesSent);
	}
	// How long shutdown waits for those releases.
	static void setReleaseWaitAtShutdown(OutputManager &manager, std::chrono::milliseconds bound)
	{
		manager.releaseWaitAtShutdown_ = bound;
	}
	// The manager takes the canvas (a new reference) as its vertical canvas, as if it had made it.
	static void setVerticalCanvas(OutputManager &manager, canvas::Canvas *held)
	{
		canvas::addRef(held);
		manager.vertical_.canvas = held;
	}

	// The objects of a start, made as the manager makes them, so that each step of a start can be measured alone.
	static OBSServiceAutoRelease acquireService(const OutputManager &manager, const OutputTarget &target)
	{
		return manager.acquireService(target, target.streamKey);
	}
	static OBSOutputAutoRelease acquireOutput(const OutputManager &manager, const OutputTarget &target,
						  obs_service_t *service, quint64 session)
	{
		return manager.acquireOutput(target, service, session);
	}
	static OBSEncoderAutoRelease acquireVideoEncoder(const OutputManager &manager, const OutputTarget &target,
							 const EncoderGroupSettings &settings, video_t *video)
	{
		return manager.acquireVideoEncoder(target, settings, video);
	}
	static OBSEncoderAutoRelease acquireAudioEncoder(const OutputManager &manager, const OutputTarget &target,
							 const EncoderGroupSettings &settings)
	{
		return manager.acquireAudioEncoder(target, settings);
	}
	// Borrowed; one more user of the set until releaseSharedEncoders.
	static SharedEncoderSet *acquireSharedEncoders(OutputManager &manager, const OutputTarget &target,
						       const EncoderGroupSettings &settings, video_t *video)
	{
		return manager.acquireSharedEncoders(target, settings, video, nullptr);
	}
	static void releaseSharedEncoders(OutputManager &manager, const QString &key)
	{
		manager.releaseSharedEncoders(key);
	}
};

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
	const QDeadlineTimer deadline(timeoutMs);
	while (!condition()) {
		if (deadline.hasExpired()) {
			return false;
		}
		QTest::qWait(10);
	}
	return true;
}

// A manual RTMP target of the host's program for the given server.
inline OutputTarget manualTarget(const QString &id, const QString &serverUrl, const QString &streamKey)
{
	OutputTarget target;
	target.id = id;
	target.name = QStringLiteral("Target %1").arg(id);
	target.platformId = QStringLiteral("custom");
	target.serverUrl = serverUrl;
	target.streamKey = streamKey;
	return target;
}

// A manager streaming the main output at a small size so that encoders are cheap; on a host without a profile,
// or with the given profile folder (where its settings are saved).
class StreamingManager {
public:
	static constexpr int kWaitMs = 15000;

	explicit StreamingManager(const QString &profileFolder = QString(), Clock clock = &systemClockMs)
		: manager(makeHost(profileFolder, &host), std::move(clock))
	{
		EncoderGroupSettings settings = defaultEncoderGroupSettings(EncoderGroup::Horizontal);
		settings.width = 320;
		settings.height = 180;
		settings.videoBitrateKbps = 400;
		settings.audioBitrateKbps = 64;
		settings.keyframeSeconds = 1;
		manager.setEncoderGroupSettings(settings);
		OutputManagerTestAccess::closeCommentViewer(manager);
	}

	OutputTarget &add(const OutputTarget &target) { return OutputManagerTestAccess::appendTarget(manager, target); }
	// Adds and starts the target, and waits until it is live.
	bool startLive(const OutputTarget &target)
	{
		add(target);
		return manager.startTarget(target.id) && waitForLive(target.id);
	}
	TargetStatus status(const QString &targetId) const { return manager.findTarget(targetId)->status; }
	bool waitForLive(const QString &targetId)
	{
		return waitUntil([&] { return status(targetId) == TargetStatus::Live; }, kWaitMs);
	}
	// Until the target has no output left, neither its runtime's nor one the releaser still holds.
	// Says on the test's output what still held it when the wait ends without.
	bool waitForReleased(const QString &targetId)
	{
		const bool released = waitUntil(
			[&] {
				return !manager.findRuntime(targetId) &&
				       !OutputManagerTestAccess::releasingTargets(manager).contains(targetId);
			},
			kWaitMs);
		if (!released) {
			const OutputRuntime *runtime = manager.findRuntime(targetId);
			qWarning().noquote()
				<< QStringLiteral("%1 not released: runtime %2, release waits %3, state \"%4\", "
						  "releasing [%5]")
					   .arg(targetId, runtime ? QStringLiteral("held") : QStringLiteral("gone"))
					   .arg(runtime ? runtime->releaseWaits : -1)
					   .arg(manager.runtimeStatus(targetId).stateText,
						OutputManagerTestAccess::releasingTargets(manager).join(u','));
		}
		return released;
	}
	// Stops every target and waits until each has let go of its output.
	bool stopAndReleaseAll()
	{
		// A copy: the stops change the records, and the wait runs the event loop, where anything may change them.
		const QList<OutputTarget> targets = manager.targets();
		for (const OutputTarget &target : targets) {
			manager.stopTarget(target.id);
		}
		bool released = true;
		for (const OutputTarget &target : targets) {
			released = waitForReleased(target.id) && released;
		}
		return released;
	}

	// Borrowed; the manager owns it.
	FakeHostFrontend *host = nullptr;
	OutputManager manager;

private:
	static std::unique_ptr<HostFrontend> makeHost(const QString &profileFolder, FakeHostFrontend **host)
	{
		auto made = std::make_unique<FakeHostFrontend>();
		made->setProfileFolder(profileFolder);
		*host = made.get();
		return made;
	}
};

// The settings file of a profile folder.
inline QString profileSettingsPath(const QString &profileFolder)
{
	return QDir(profileFolder).filePath(QStringLiteral("vrx-ruzerevorov.json"));
}

// Saves into the profile folder fail from now on (the safety copy cannot be written where a folder takes its
// name), until repairSaves.
inline bool breakSaves(const QString &profileFolder)
{
	const QString backup = profileSettingsPath(profileFolder) + QStringLiteral(".bak");
	QFile::remove(backup);
	return QDir().mkpath(backup);
}
inline bool repairSaves(const QString &profileFolder)
{
	return QDir(profileSettingsPath(profileFolder) + QStringLiteral(".bak")).removeRecursively();
}

// Drops every canvas registered with the frontend: the registry lives as long as the process, beyond a test.
inline void removeFrontendCanvases()
{
	for (const CanvasAutoRelease &held : canvas::acquireFrontendCanvases()) {
		canvas::removeFrontendCanvas(held);
	}
}

} // namespace vrx::testing
