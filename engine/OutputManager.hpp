#pragma once

#include <engine/HostFrontend.hpp>
#include <engine/OutputRecords.hpp>
#include <engine/TargetPredicates.hpp>

#include <core/CanvasLayoutModel.hpp>
#include <core/OutputTarget.hpp>
#include <core/PlatformCatalog.hpp>
#include <core/SettingsCodec.hpp>
#include <core/SettingsStore.hpp>

#include <obs.hpp>

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vrx {

class HttpClient;

namespace testing {
class OutputManagerTestAccess;
}

// The one object of the output engine: the stream target registry, one obs output and service per started
// target, the shared encoders, every target's run-time status and the coordination with the host's own stream.
// It lives on the host's user-interface thread and is used there only; docks and editors hold a plain pointer
// to it and learn of changes through its signals.
class OutputManager : public QObject {
	Q_OBJECT

public:
	// On the host: its frontend and the system clock.
	explicit OutputManager(QObject *parent = nullptr);
	OutputManager(std::unique_ptr<HostFrontend> frontend, Clock clock, QObject *parent = nullptr);
	// Runs shutdown first.
	~OutputManager() override;

	// MARK: - Targets and run-time records

	const QList<OutputTarget> &targets() const { return targets_; }
	OutputTarget *findTarget(const QString &targetId);
	const OutputTarget *findTarget(const QString &targetId) const;
	const PlatformCatalog &platformCatalog() const { return platformCatalog_; }

	// A copy of the block of the group; any value other than 1 and 2 gives the main output's block.
	EncoderGroupSettings encoderGroupSettings(int group) const;
	// Stored under the record's own group; other values store nothing.
	void setEncoderGroupSettings(const EncoderGroupSettings &settings);

	// The first runtime of the target, in list order; null when none.
	OutputRuntime *findRuntime(const QString &targetId) const;
	// Session 0 always matches; otherwise the target's runtime must carry that session.
	bool isRuntimeSession(const QString &targetId, quint64 session) const;
	// A copy; a default record carrying the id when none is stored.
	TargetRuntimeStatus runtimeStatus(const QString &targetId) const;
	void resetRuntimeStatus(const QString &targetId);
	OutputStatistics outputStatistics(const QString &targetId) const;
	void refreshRuntimeStatistics(const QString &targetId);

	// Main-output targets that stream a chosen host scene do so through a canvas of their own.
	static bool usesSceneCanvas(const OutputTarget &target);
	// The name under which outputs share a picture (and, with it, encoders).
	static QString canvasKey(const OutputTarget &target);
	bool isSceneCanvasInUse(const QString &canvasKey) const;
	// Every pending request of the manager's HTTP client is dropped; their completions never run.
	void cancelHttpRequests();
	// Copies every field; the scene routes only when asked.
	static void assignTarget(OutputTarget &destination, const OutputTarget &source, bool copyRoutes);
	TwitchDualFormatState twitchDualFormatState() const;
	// Empty while the module has no vertical canvas.
	QString verticalCanvasUuid() const;
	QString currentObsSceneName() const;
	QString currentObsSceneUuid() const;

	// The working layout model of a canvas: the horizontal one for group 2, else the vertical one.
	CanvasLayoutModel &canvasLayout(EncoderGroup group);
	const CanvasLayoutModel &canvasLayout(EncoderGroup group) const;

	// MARK: - Registry

	// Fills the registry and both canvases from the settings file, repairs and migrates what it finds, and
	// saves when anything changed. The registry is empty when it runs.
	void loadSettings();
	// Writes the registry and both canvases; false (reported to the user) when nothing was written.
	bool saveSettings();
	// Appends a copy under an unused id and saves; the list stays as it was when the save fails.
	bool addTarget(const OutputTarget &target);
	// Changes a stopped target in place through the function and saves; undone when the save fails.
	bool applyTargetEdit(const QString &targetId, const std::function<void(OutputTarget &)> &edit);
	void setTargetEnabled(const QString &targetId, bool enabled);
	// Removes at once, or stops the target first and removes it once its output is gone.
	void requestTargetRemoval(const QString &targetId);
	// Only a target without an output.
	bool removeTarget(const QString &targetId);
	bool completePendingRemoval(const QString &targetId);
	bool isRemovalPending(const QString &targetId) const { return pendingRemovals_.contains(targetId); }
	// Deletes the module's credentials of the old record that no remaining record uses; the problems, if any.
	QStringList deleteCredentials(const OutputTarget &oldTarget, const QList<OutputTarget> &remaining) const;
	// Reads the secrets a start needs and that the record does not hold yet; marks the target failed if one
	// cannot be read.
	bool loadSecrets(OutputTarget &target);
	// The uuid of the host scene of that name; empty when there is none.
	static QString obsSceneUuidForName(const QString &name);
	// The scene links of a canvas: the horizontal one's for group 2, else the vertical one's.
	const QList<SceneLink> &sceneLinks(EncoderGroup group) const;
	bool followsObsScene(EncoderGroup group) const;
	QString loadedSettingsPath() const { return loadedSettingsPath_; }

	// MARK: - Start and stop

	// True when the start went ahead or the target already starts or runs.
	bool startTarget(const QString &targetId);
	// Builds and starts the target's output; runtime is a YouTube preflight's session, or null.
	bool startTargetOutput(OutputTarget &target, OutputRuntime *runtime);
	bool checkStartPreconditions(OutputTarget &target);
	void stopTarget(const QString &targetId);
	void stopAllTargets();
	// The last runtime of the target (with that session, unless 0) goes to releaseRuntime.
	void stopTargetOutput(const QString &targetId, bool stopRequested, quint64 session = 0);
	// Stops, waits for and frees one runtime's output without ever blocking: the output is re-checked every
	// second and forced to stop after five waits. The runtime is deleted once released.
	void releaseRuntime(OutputRuntime *runtime, bool stopRequested);
	// Frees every output at once (force-stopped); for reset and shutdown.
	void releaseAllRuntimes();

	// The stream controls dock starts and stops the host's own stream itself; these windows keep the host's
	// streaming events from also starting or stopping the targets that follow it.
	void suppressObsStartHandling();
	void suppressObsStopHandling();
	void clearObsStartSuppression();
	void clearObsStopSuppression();
	// Whether the window is open; each call closes it.
	bool consumeObsStartSuppression();
	// A host stop also ends the start window: that start is over, whether or not the host reported it.
	bool consumeObsStopSuppression();

	// MARK: - Outputs and encoders

	// The group's block with the canvas size, the target's bitrates and keyframe interval and the encoder ids.
	EncoderGroupSettings targetEncoderSettings(const OutputTarget &target) const;
	// Targets with equal keys share one encoder pair; frame rate is not part of it.
	static QString sharedEncoderKey(const OutputTarget &target, const EncoderGroupSettings &settings);
	// The set under the key, borrowed; null when none.
	const SharedEncoderSet *sharedEncoderSet(const QString &key) const;
	int sharedEncoderSetCount() const { return int(sharedEncoders_.size()); }

	// The video encoder the host profile streams with, as an id that libobs offers.
	QString profileStreamEncoderId() const;
	static QString resolveEncoderId(const QString &name);
	static QString firstAvailableVideoEncoder(const QStringList &candidates, const QString &fallback);
	static bool isVideoEncoderAvailable(const QString &id);

	// MARK: - Output signals and run-time states

	// The three writers of the run-time status. The first two change nothing unless the session is 0 or the
	// target's current one.
	void setRuntimeState(const QString &targetId, quint64 session, OutputState state, const QString &text,
			     int reconnectSeconds);
	void setRuntimePhase(const QString &targetId, quint64 session, int phase, const QString &text,
			     const QString &detail);
	// Always false, so that failing callers can return it.
	bool markTargetFailed(OutputTarget &target, const QString &message);

	// The session number carried in an output's name; 0 when there is none.
	static quint64 outputSessionFromName(const QString &outputName);
	static QString stopCodeText(int code);
	static QString stopFailureText(int code, const QString &lastError);
	// What a queued output signal does on the user-interface thread. A signal of an output or session that is
	// no longer the target's current one is dropped.
	void handleOutputSignal(const obs_output_t *output, quint64 session, const QString &name, int seconds);
	void handleOutputStopped(const obs_output_t *output, quint64 session, int code, const QString &lastError);

	// MARK: - Life

	// Idempotent: force-stops and frees every output and encoder and disconnects every listener.
	void shutdown();

Q_SIGNALS:
	void targetsChanged();
	void targetRuntimeChanged(const QString &targetId);
	void statusMessage(const QString &message);
	void youtubeBroadcastSelectionRequired(const QString &targetId, quint64 sessionSerial,
					       quint64 selectionGeneration, const QJsonArray &broadcasts);
	void verticalLayoutChanged();
	void horizontalLayoutChanged();

private:
	friend class testing::OutputManagerTestAccess;

	// MARK: - Life (private)

	SettingsStore makeSettingsStore() const;
	// The saved copy of a canvas takes the model's layout, scenes and active scene.
	void rememberSavedCanvases();

	void emitLayoutChanged(EncoderGroup group);
	qint64 now() const { return clock_(); }
	TargetRuntimeStatus &runtimeStatusRef(const QString &targetId);
	void removeRuntime(OutputRuntime *runtime);

	// MARK: - Outputs and encoders (private)

	// Each returns a new reference, null on failure; none of them logs.
	OBSServiceAutoRelease acquireService(const OutputTarget &target, const QString &streamKey) const;
	OBSOutputAutoRelease acquireOutput(const OutputTarget &target, obs_service_t *service, quint64 session) const;
	OBSEncoderAutoRelease acquireVideoEncoder(const OutputTarget &target,
						  const EncoderGroupSettings &settings) const;
	OBSEncoderAutoRelease acquireAudioEncoder(const OutputTarget &target,
						  const EncoderGroupSettings &settings) const;
	void applyStreamDelay(obs_output_t *output) const;
	// The video the target streams, borrowed from libobs; null with the reason in error (possibly empty).
	video_t *videoForTarget(const OutputTarget &target, const EncoderGroupSettings &settings, QString *error);
	// One more user of the set of the target's key, created on first use; null with the reason in error.
	SharedEncoderSet *acquireSharedEncoders(const OutputTarget &target, const EncoderGroupSettings &settings,
						video_t *video, QString *error);
	void releaseSharedEncoders(const QString &key);
	void releaseAllSharedEncoders();
	// Disconnects, releases the output, its service and encoders, and drops the runtime's encoder-set user.
	void releaseOutputObjects(OutputRuntime &runtime);

	// MARK: - Output signals (private)

	void connectOutputSignals(OutputRuntime &runtime);
	// Run on a libobs output thread: copy the call data and queue it to the manager's thread.
	static void onOutputStarting(void *data, calldata_t *call);
	static void onOutputStart(void *data, calldata_t *call);
	static void onOutputActivate(void *data, calldata_t *call);
	static void onOutputReconnect(void *data, calldata_t *call);
	static void onOutputReconnectSuccess(void *data, calldata_t *call);
	static void onOutputStopping(void *data, calldata_t *call);
	static void onOutputDeactivate(void *data, calldata_t *call);
	static void onOutputStop(void *data, calldata_t *call);
	// Runs on a libobs output thread.
	static void postOutputSignal(OutputManager *manager, calldata_t *call, const char *name, int seconds);
	OutputRuntime *findRuntimeOfOutput(const obs_output_t *output, quint64 session) const;

	// MARK: - Start and stop (private)

	void armReleaseCheck(OutputRuntime &runtime);
	// A target left Stopping with no output to wait for becomes Stopped, with the message.
	void finishReleasedTarget(const QString &targetId, const QString &message);

	// MARK: - Members

	std::unique_ptr<HostFrontend> frontend_;
	Clock clock_;
	SettingsStore settingsStore_;
	QString loadedSettingsPath_;
	PlatformCatalog platformCatalog_;
	std::array<EncoderGroupSettings, 3> groupSettings_;
	CanvasLayoutModel verticalModel_{kVerticalCanvasWidth, kVerticalCanvasHeight};
	VerticalLayout verticalSavedLayout_;
	QList<VerticalScene> verticalSavedScenes_;
	QString verticalSavedActiveSceneId_;
	bool followObsScene_ = false;
	QList<SceneLink> sceneLinks_;
	CanvasLayoutModel horizontalModel_{kHorizontalCanvasWidth, kHorizontalCanvasHeight};
	VerticalLayout horizontalSavedLayout_;
	QList<VerticalScene> horizontalSavedScenes_;
	QString horizontalSavedActiveSceneId_;
	bool horizontalFollowObsScene_ = false;
	QList<SceneLink> horizontalSceneLinks_;
	QList<OutputTarget> targets_;
	std::vector<std::unique_ptr<OutputRuntime>> runtimes_;
	QHash<QString, TargetRuntimeStatus> runtimeStatuses_;
	std::map<QString, std::unique_ptr<SharedEncoderSet>> sharedEncoders_;
	HttpClient *httpClient_ = nullptr;
	QSet<QString> pendingRemovals_;
	bool shuttingDown_ = false;
	bool obsStartSuppressed_ = false;
	bool obsStopSuppressed_ = false;
	bool shutDown_ = false;
	quint64 nextSession_ = 1;
	qint64 obsStartSuppressUntilMs_ = 0;
	qint64 obsStopSuppressUntilMs_ = 0;
};

} // namespace vrx
