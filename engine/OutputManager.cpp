/*
 * Holds the output targets, a run-time record and a status per target, the settings of the three
 * encoder groups and the state of the two module canvases, and reaches the host only through a
 * HostFrontend. The constructor builds the HTTP client, then the YouTube automation, which calls
 * back into the manager through the nested YouTubeHost adapter, then the output releaser and a
 * one-thread pool, and finally loads canvases and settings. Shutdown runs only once: it drops
 * every signal connection, releases outputs and canvases and waits up to 35 s for the releases.
 * Canvas keys tie each target to a per-target scene canvas, a module canvas or the host program.
 */
#include "OutputManager.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>
#include <engine/youtube/YouTubeArchiveRotation.hpp>
#include <engine/youtube/YouTubeAutomation.hpp>

#include <util/config-file.h>

#include <QThreadPool>

#include <algorithm>

namespace vrx {

namespace {

// How long shutdown waits for outputs still being released. libobs' RTMP output gives up a connection attempt
// after 30 s, which frees an output that was still connecting; the margin lets that release end on a loaded
// machine. A send that a frozen server blocks ends only when the kernel drops the connection, which may take far
// longer: the host's exit does not wait for that.
constexpr std::chrono::milliseconds kReleaseWaitAtShutdown = std::chrono::seconds(35);

} // namespace

// The manager's side of the YouTube automation: its targets, run-time records and outputs.
class OutputManager::YouTubeHost final : public YouTubeAutomation::Host {
public:
	// The manager owns this adapter through youtubeHost_, so the reference stays valid for the
	// adapter's life.
	explicit YouTubeHost(OutputManager &manager) : manager_(manager) {}

	OutputTarget *findTarget(const QString &targetId) override { return manager_.findTarget(targetId); }
	OutputRuntime *findRuntime(const QString &targetId) const override { return manager_.findRuntime(targetId); }
	// Each pointer refers to an object held by a unique_ptr, so adding records later does not move
	// it.
	QList<const OutputRuntime *> runtimes() const override
	{
		QList<const OutputRuntime *> all;
		for (const auto &runtime : manager_.runtimes_) {
			all.append(runtime.get());
		}
		return all;
	}
	// Every new record takes the next session serial, which lets later calls tell it apart from an
	// earlier record for the same target.
	OutputRuntime &addRuntime(const QString &targetId) override
	{
		manager_.runtimes_.push_back(std::make_unique<OutputRuntime>());
		OutputRuntime &runtime = *manager_.runtimes_.back();
		runtime.session = manager_.nextSession_++;
		runtime.targetId = targetId;
		return runtime;
	}
	TargetRuntimeStatus runtimeStatus(const QString &targetId) const override
	{
		return manager_.runtimeStatus(targetId);
	}
	TargetRuntimeStatus &runtimeStatusRef(const QString &targetId) override
	{
		return manager_.runtimeStatusRef(targetId);
	}
	bool isRuntimeSession(const QString &targetId, quint64 session) const override
	{
		return manager_.isRuntimeSession(targetId, session);
	}
	void setRuntimeState(const QString &targetId, quint64 session, OutputState state, const QString &text) override
	{
		manager_.setRuntimeState(targetId, session, state, text, 0);
	}
	void setRuntimePhase(const QString &targetId, quint64 session, YouTubePhase phase, const QString &text,
			     const QString &detail) override
	{
		manager_.setRuntimePhase(targetId, session, phase, text, detail);
	}
	bool startTargetOutput(OutputTarget &target, OutputRuntime &runtime) override
	{
		return manager_.startTargetOutput(target, &runtime);
	}
	void stopTargetOutput(const QString &targetId, quint64 session) override
	{
		manager_.stopTargetOutput(targetId, false, session);
	}
	void stopTarget(const QString &targetId) override { manager_.stopTarget(targetId); }

private:
	OutputManager &manager_;
};

// Delegates to the main constructor with the host's frontend and the system clock.
OutputManager::OutputManager(obs_module_t *module, QObject *parent)
	: OutputManager(createObsHostFrontend(module), &systemClockMs, parent)
{
}

// outputWatchClock_ always uses the system clock, even when a different clock is passed in;
// groupSettings_ is filled in Horizontal, Vertical, HorizontalCanvas order because
// encoderGroupSettings indexes it by the group's value.
OutputManager::OutputManager(std::unique_ptr<HostFrontend> frontend, Clock clock, QObject *parent)
	: QObject(parent),
	  frontend_(std::move(frontend)),
	  clock_(std::move(clock)),
	  outputWatchClock_(&systemClockMs),
	  settingsStore_(makeSettingsStore()),
	  groupSettings_{defaultEncoderGroupSettings(EncoderGroup::Horizontal),
			 defaultEncoderGroupSettings(EncoderGroup::Vertical),
			 defaultEncoderGroupSettings(EncoderGroup::HorizontalCanvas)},
	  releaseWaitAtShutdown_(kReleaseWaitAtShutdown)
{
	loadPlatformCatalog(platformCatalog_);
	// The client and the adapter must exist before the automation, which receives both.
	httpClient_ = new HttpClient(this);
	youtubeHost_ = std::make_unique<YouTubeHost>(*this);
	youtube_ = new YouTubeAutomation(*youtubeHost_, httpClient_, clock_, this);
	connect(youtube_, &YouTubeAutomation::targetsChanged, this, &OutputManager::targetsChanged);
	connect(youtube_, &YouTubeAutomation::statusMessage, this, &OutputManager::statusMessage);
	connect(youtube_, &YouTubeAutomation::youtubeBroadcastSelectionRequired, this,
		&OutputManager::youtubeBroadcastSelectionRequired);
	releaser_ = new OutputReleaser(this);
	connect(releaser_, &OutputReleaser::released, this, &OutputManager::handleOutputLetGo);
	encoderThread_ = new QThreadPool(this);
	// A single thread, so encoder work queued on this pool runs one job at a time.
	encoderThread_->setMaxThreadCount(1);
	const qint64 rotationMs = youtubeArchiveRotationIntervalMs();
	// Minutes come from integer division, so an interval of 90000 ms is logged as 1 minute.
	if (rotationMs != kDefaultArchiveRotationIntervalMs) {
		logWarning(QStringLiteral("YouTube archive rotation development override enabled: %1 minute(s).")
				   .arg(rotationMs / 60000));
	}
	rememberSavedCanvases();
	loadSettings();
}

SettingsStore OutputManager::makeSettingsStore() const
{
	// The host is asked again for every path: its current profile can change.
	const HostFrontend *frontend = frontend_.get();
	SettingsHostPaths paths;
	// The lambdas hold a raw pointer to the frontend that frontend_ owns, so the store must not be
	// used after the manager is gone.
	paths.profileFolder = [frontend] {
		return frontend->profileFolder();
	};
	paths.moduleConfigPath = [frontend] {
		return frontend->moduleConfigPath(QStringLiteral("settings.json"));
	};
	return SettingsStore(QString(), paths);
}

OutputManager::~OutputManager()
{
	shutdown();
	// Before its host goes.
	delete youtube_;
}

void OutputManager::confirmYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
						     quint64 selectionGeneration, const QString &broadcastId)
{
	youtube_->confirmYouTubeBroadcastSelection(targetId, sessionSerial, selectionGeneration, broadcastId);
}

void OutputManager::cancelYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
						    quint64 selectionGeneration)
{
	youtube_->cancelYouTubeBroadcastSelection(targetId, sessionSerial, selectionGeneration);
}

void OutputManager::shutdown()
{
	// A second call, including the destructor's after an explicit shutdown, does nothing.
	if (shutDown_) {
		return;
	}
	shutDown_ = true;
	// Drops every connection from this object's signals, so nothing is delivered to listeners
	// during teardown.
	disconnect(this, nullptr, nullptr, nullptr);
	releaseOutputsAndCanvases();
	releaser_->awaitAll(releaseWaitAtShutdown_);
}

void OutputManager::emitLayoutChanged(EncoderGroup group)
{
	if (group == EncoderGroup::HorizontalCanvas) {
		Q_EMIT horizontalLayoutChanged();
	} else {
		Q_EMIT verticalLayoutChanged();
	}
}

// MARK: - Targets and run-time records

OutputTarget *OutputManager::findTarget(const QString &targetId)
{
	// Linear search by id; with duplicate ids the first target wins.
	const auto found = std::find_if(targets_.begin(), targets_.end(),
					[&](const OutputTarget &target) { return target.id == targetId; });
	return found == targets_.end() ? nullptr : &*found;
}

const OutputTarget *OutputManager::findTarget(const QString &targetId) const
{
	// The const overload reuses the non-const search and only hands the result back as const.
	return const_cast<OutputManager *>(this)->findTarget(targetId);
}

EncoderGroupSettings OutputManager::encoderGroupSettings(int group) const
{
	// Every other value, unknown ones included, gets the Horizontal settings held at index 0.
	if (group == int(EncoderGroup::Vertical) || group == int(EncoderGroup::HorizontalCanvas)) {
		return groupSettings_[size_t(group)];
	}
	return groupSettings_[0];
}

void OutputManager::setEncoderGroupSettings(const EncoderGroupSettings &settings)
{
	// A settings object whose group lies outside the array is dropped without notice.
	if (settings.group >= 0 && settings.group < int(groupSettings_.size())) {
		groupSettings_[size_t(settings.group)] = settings;
	}
}

OutputRuntime *OutputManager::findRuntime(const QString &targetId) const
{
	for (const auto &runtime : runtimes_) {
		if (runtime->targetId == targetId) {
			return runtime.get();
		}
	}
	return nullptr;
}

bool OutputManager::isRuntimeSession(const QString &targetId, quint64 session) const
{
	// Session 0 matches any record, and even a target that has none.
	if (session == 0) {
		return true;
	}
	const OutputRuntime *runtime = findRuntime(targetId);
	return runtime && runtime->session == session;
}

TargetRuntimeStatus OutputManager::runtimeStatus(const QString &targetId) const
{
	// value() returns a default status for an unknown target without inserting one; the id is
	// filled in so callers always see it.
	TargetRuntimeStatus status = runtimeStatuses_.value(targetId);
	if (status.targetId.isEmpty()) {
		status.targetId = targetId;
	}
	return status;
}

TargetRuntimeStatus &OutputManager::runtimeStatusRef(const QString &targetId)
{
	// operator[] creates the entry on first access, so the returned reference is always valid.
	TargetRuntimeStatus &status = runtimeStatuses_[targetId];
	if (status.targetId.isEmpty()) {
		status.targetId = targetId;
	}
	return status;
}

void OutputManager::resetRuntimeStatus(const QString &targetId)
{
	// Everything except the id and the timestamp goes back to its defaults before listeners are
	// told.
	TargetRuntimeStatus &status = runtimeStatuses_[targetId];
	status = TargetRuntimeStatus();
	status.targetId = targetId;
	status.updatedAtMs = now();
	Q_EMIT targetRuntimeChanged(targetId);
}

OutputStatistics OutputManager::outputStatistics(const QString &targetId) const
{
	OutputStatistics statistics;
	for (const auto &runtime : runtimes_) {
		// Only the first record for the target that has an output is read; without one, the
		// statistics stay at their defaults.
		if (runtime->targetId != targetId || !runtime->output) {
			continue;
		}
		obs_output_t *output = runtime->output;
		statistics.active = obs_output_active(output);
		// Example: started at 1000 ms and read at 61000 ms gives an uptime of 60000; an unset
		// start gives 0.
		statistics.uptimeMs = runtime->startedAtMs > 0 ? now() - runtime->startedAtMs : 0;
		statistics.totalBytes = obs_output_get_total_bytes(output);
		statistics.totalFrames = quint32(obs_output_get_total_frames(output));
		statistics.droppedFrames = quint32(obs_output_get_frames_dropped(output));
		statistics.congestion = obs_output_get_congestion(output);
		break;
	}
	return statistics;
}

void OutputManager::refreshRuntimeStatistics(const QString &targetId)
{
	const OutputStatistics statistics = outputStatistics(targetId);
	TargetRuntimeStatus &status = runtimeStatusRef(targetId);
	status.totalBytes = statistics.totalBytes;
	// The unsigned counts are narrowed to qint32 for the status record.
	status.totalFrames = qint32(statistics.totalFrames);
	status.droppedFrames = qint32(statistics.droppedFrames);
	status.congestion = statistics.congestion;
}

bool OutputManager::usesSceneCanvas(const OutputTarget &target)
{
	// Only horizontal targets that do not follow the host's scene get a canvas of their own.
	return target.encoderGroup == EncoderGroup::Horizontal && target.sceneMode != SceneMode::FollowObs;
}

QString OutputManager::canvasKey(const OutputTarget &target)
{
	// Example: a horizontal target "a" in fixed scene mode maps to "scene-target:a"; a horizontal
	// target that follows the host maps to "obs-program".
	if (usesSceneCanvas(target)) {
		return sceneCanvasKey(target.id);
	}
	switch (target.encoderGroup) {
	case EncoderGroup::Vertical:
	case EncoderGroup::HorizontalCanvas:
		return moduleCanvasKey(target.encoderGroup);
	default:
		return QStringLiteral("obs-program");
	}
}

QString OutputManager::moduleCanvasKey(EncoderGroup group)
{
	return group == EncoderGroup::HorizontalCanvas ? QStringLiteral("vrx-horizontal-canvas")
						       : QStringLiteral("vrx-vertical");
}

QString OutputManager::sceneCanvasKey(const QString &targetId)
{
	return QStringLiteral("scene-target:%1").arg(targetId);
}

bool OutputManager::isSceneCanvasInUse(const QString &key) const
{
	// A key counts as in use only through a record that has an output and whose target still
	// exists.
	return std::any_of(runtimes_.begin(), runtimes_.end(), [&](const auto &runtime) {
		const OutputTarget *target = findTarget(runtime->targetId);
		return runtime->output && target && canvasKey(*target) == key;
	});
}

void OutputManager::cancelHttpRequests()
{
	httpClient_->cancelAll();
}

void OutputManager::assignTarget(OutputTarget &destination, const OutputTarget &source, bool copyRoutes)
{
	// The routes are taken from the source before the assignment, so the result is right even when
	// both arguments are the same target; without copyRoutes the destination's routes end up
	// empty.
	QList<SceneRoute> routes = copyRoutes ? source.sceneRoutes : QList<SceneRoute>();
	destination = source;
	destination.sceneRoutes = std::move(routes);
}

TwitchDualFormatState OutputManager::twitchDualFormatState() const
{
	bool multitrackEnabled = false;
	QString extraCanvas;
	// Without a profile configuration, multitrack counts as off and the extra canvas as empty.
	if (config_t *config = frontend_->profileConfig()) {
		multitrackEnabled = config_get_bool(config, "Stream1", "EnableMultitrackVideo");
		extraCanvas = QString::fromUtf8(config_get_string(config, "Stream1", "MultitrackExtraCanvas"));
	}
	// The host's service is reduced to "twitch" or "custom" before classification.
	const QString platform =
		isHostStreamingToTwitch(*frontend_) ? QStringLiteral("twitch") : QStringLiteral("custom");
	return classifyTwitchDualFormat(platform, multitrackEnabled, extraCanvas, verticalCanvasUuid());
}

QString OutputManager::verticalCanvasUuid() const
{
	const CanvasAutoRelease &held = vertical_.canvas;
	// A removed canvas gives an empty uuid, just as a missing one does.
	return held && !canvas::isRemoved(held) ? canvas::uuid(held) : QString();
}

QString OutputManager::currentObsSceneName() const
{
	// The scene reference is released when the function returns, after its name has been copied.
	OBSSourceAutoRelease scene = frontend_->acquireCurrentScene();
	return scene ? QString::fromUtf8(obs_source_get_name(scene)) : QString();
}

QString OutputManager::currentObsSceneUuid() const
{
	OBSSourceAutoRelease scene = frontend_->acquireCurrentScene();
	return scene ? QString::fromUtf8(obs_source_get_uuid(scene)) : QString();
}

config_data *OutputManager::profileConfig() const
{
	return frontend_->profileConfig();
}

CanvasLayoutModel &OutputManager::canvasLayout(EncoderGroup group)
{
	return canvasState(group).model;
}

const CanvasLayoutModel &OutputManager::canvasLayout(EncoderGroup group) const
{
	return canvasState(group).model;
}

OutputManager::ModuleCanvasState &OutputManager::canvasState(EncoderGroup group)
{
	// Every group other than HorizontalCanvas, Horizontal included, maps to the vertical canvas
	// state.
	return group == EncoderGroup::HorizontalCanvas ? horizontal_ : vertical_;
}

const OutputManager::ModuleCanvasState &OutputManager::canvasState(EncoderGroup group) const
{
	return group == EncoderGroup::HorizontalCanvas ? horizontal_ : vertical_;
}

} // namespace vrx
