#pragma once

#include <engine/HostFrontend.hpp>
#include <engine/OutputRecords.hpp>
#include <engine/OutputReleaser.hpp>
#include <engine/PrivateCanvasScene.hpp>
#include <engine/TargetPredicates.hpp>

#include <core/CanvasLayoutModel.hpp>
#include <core/OutputTarget.hpp>
#include <core/PlatformCatalog.hpp>
#include <core/SettingsCodec.hpp>
#include <core/SettingsStore.hpp>
#include <platform/Canvas.hpp>

#include <obs.hpp>

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QThreadPool;

namespace vrx {

class HttpClient;
struct HttpResponse;
class YouTubeAutomation;

namespace testing {
class OutputManagerTestAccess;
}

// The one object of the output engine: the stream target registry, one obs output and service per started
// target, the shared encoders, every target's run-time status and the coordination with the host's own stream.
// It lives on the host's user-interface thread and is used there only; docks and editors hold it through a
// QPointer, never own it, and learn of changes through its signals.
class OutputManager : public QObject {
	Q_OBJECT

public:
	// On the host: its frontend and the system clock. `module` is the module's handle from the host, which
	// locates the module's configuration folder; null leaves the manager without one.
	explicit OutputManager(obs_module_t *module, QObject *parent = nullptr);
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

	TwitchDualFormatState twitchDualFormatState() const;
	// Empty while the module has no vertical canvas.
	QString verticalCanvasUuid() const;
	QString currentObsSceneName() const;
	QString currentObsSceneUuid() const;

	// The host's current profile configuration, borrowed; null without one. The layout editors keep their panel
	// choices there.
	config_data *profileConfig() const;
	// The working layout model of a canvas: the horizontal one for group 2, else the vertical one.
	CanvasLayoutModel &canvasLayout(EncoderGroup group);
	const CanvasLayoutModel &canvasLayout(EncoderGroup group) const;

	// MARK: - Registry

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
	bool isRemovalPending(const QString &targetId) const { return pendingRemovals_.contains(targetId); }
	// The scene links of a canvas: the horizontal one's for group 2, else the vertical one's.
	const QList<SceneLink> &sceneLinks(EncoderGroup group) const;
	bool followsObsScene(EncoderGroup group) const;

	// MARK: - Start and stop

	// True when the start went ahead or the target already starts or runs.
	bool startTarget(const QString &targetId);
	// Starts the targets through startTarget in the given order, each in its own turn of the event loop, so
	// that the user-interface thread never holds several starts in a row; the call returns before the first.
	// targetsStartFinished reports the outcomes after the last, so a caller that must act once the targets
	// run (such as starting the host's stream) acts on it. stopAllTargets ends the call: the targets it has not
	// started yet are reported as refused.
	void startTargets(const QStringList &targetIds);
	// Called once with whether a start went ahead.
	using StartFinished = std::function<void(bool started)>;
	// Builds and starts the target's output; runtime is a YouTube preflight's session, or null. Given a
	// finished callback and no runtime, the output's encoders are initialised on a thread of their own and the
	// output is started in a later turn of the event loop, which calls it; the callback is taken then.
	bool startTargetOutput(OutputTarget &target, OutputRuntime *runtime, StartFinished *finished = nullptr);
	void stopTarget(const QString &targetId);
	void stopAllTargets();
	// The last runtime of the target (with that session, unless 0) goes to releaseRuntime.
	void stopTargetOutput(const QString &targetId, bool stopRequested, quint64 session = 0);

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
	static bool isVideoEncoderAvailable(const QString &id);

	// MARK: - Output signals and run-time states

	// The three writers of the run-time status. The first two change nothing unless the session is 0 or the
	// target's current one.
	void setRuntimeState(const QString &targetId, quint64 session, OutputState state, const QString &text,
			     int reconnectSeconds);
	void setRuntimePhase(const QString &targetId, quint64 session, YouTubePhase phase, const QString &text,
			     const QString &detail);
	// Always false, so that failing callers can return it.
	bool markTargetFailed(OutputTarget &target, const QString &message);

	// The session number carried in an output's name; 0 when there is none.
	static quint64 outputSessionFromName(const QString &outputName);
	static QString stopCodeText(int code);
	static QString stopFailureText(int code, const QString &lastError);
	// What a queued output signal does on the user-interface thread. A signal of an output or session that is
	// no longer the target's current one is dropped.
	void handleOutputSignal(const obs_output_t *output, quint64 session, OutputSignal signal, int seconds);
	void handleOutputStopped(const obs_output_t *output, quint64 session, int code, const QString &lastError);

	// MARK: - YouTube

	// The automation of the targets that log in with YouTube.
	YouTubeAutomation &youtube() { return *youtube_; }
	// The answers to youtubeBroadcastSelectionRequired, handed to the automation.
	void confirmYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
					      quint64 selectionGeneration, const QString &broadcastId);
	void cancelYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
					     quint64 selectionGeneration);

	// MARK: - Canvases

	// The group's canvas (horizontal for group 2, else vertical) exists with the working layout's size; found
	// again among the registered canvases, reset in place or replaced as needed. False with the reason in error
	// (when given); a canvas that outputs stream is never changed, and the vertical canvas, while an output being
	// released holds it, is kept as it is and reset once that output has let go.
	bool ensureModuleCanvas(QString *error, EncoderGroup group);
	// When the group's canvas exists: ensures it and shows the working layout on it.
	bool refreshModuleCanvas(QString *error, EncoderGroup group);
	// The vertical canvas with its program scene; without work while a host context change is deferred.
	bool ensureVerticalCanvas(QString *error = nullptr);
	// A target that streams a chosen host scene gets a canvas of its own at the host's base size showing that
	// scene; its encoders scale to the target's size, as they do from the host's program.
	bool ensureTargetSceneCanvas(const OutputTarget &target, const EncoderGroupSettings &settings, QString *error);
	// The video the target streams, borrowed from libobs; null with the reason in error (possibly empty).
	video_t *videoForTarget(const OutputTarget &target, const EncoderGroupSettings &settings, QString *error);
	// Also releases the horizontal and the scene canvases. The vertical canvas stays registered, to be found
	// again; it waits while outputs or the host's Twitch Dual Format stream use it.
	void releaseVerticalCanvas();
	// Waits while the target's output uses it.
	void releaseSceneCanvas(const QString &targetId);
	// "VRX Horizontal" for group 2, "VRX Vertical" otherwise.
	static QString canvasDisplayName(EncoderGroup group);
	// The group's canvas, or the target's scene canvas, borrowed; null when absent.
	canvas::Canvas *moduleCanvas(EncoderGroup group) const;
	canvas::Canvas *sceneCanvas(const QString &targetId) const;

	// MARK: - Canvas scenes, links and routes

	// Each changes the group's scene list and saves through saveCanvasLayout; the new id, or empty / false when
	// nothing changed or the save failed.
	QString createCanvasScene(const QString &name, EncoderGroup group);
	bool renameCanvasScene(const QString &sceneId, const QString &name, EncoderGroup group);
	bool moveCanvasScene(const QString &sceneId, int delta, EncoderGroup group);
	bool commitCanvasSceneEdit(const QList<QString> &orderedSceneIds, EncoderGroup group);
	// Never the last scene; the group's links to the scene go with it.
	bool removeCanvasScene(const QString &sceneId, EncoderGroup group);
	// Saves and shows the working layout on the live canvas; when the save fails the model goes back to what
	// was saved last. Either way the group's layout signal follows.
	bool saveCanvasLayout(EncoderGroup group);
	// Stored at once; switching following on applies the current host scene's link.
	void setFollowObsScene(bool enabled, EncoderGroup group);
	// Adds the link or replaces the group's link of the same host scene; acts from the next host scene change.
	void setSceneLink(const SceneLink &link, EncoderGroup group);
	void removeSceneLink(const QString &sceneName, const QString &sceneUuid, EncoderGroup group);
	// Switches the group's canvas to the scene linked to that host scene; false when no link applies.
	bool applySceneLink(const QString &obsSceneName, EncoderGroup group);
	// Applies the links of the host's current scene to every canvas that follows it.
	void applySceneLinks();
	// Only for a target without an output; false when refused or not saved.
	bool setOutputSceneMode(const QString &targetId, SceneMode sceneMode, const QString &sceneName);
	bool setOutputSceneMode(const QString &targetId, int sceneMode, const QString &sceneName)
	{
		return setOutputSceneMode(targetId, SceneMode(sceneMode), sceneName);
	}
	// Sets, replaces or (with an empty output scene) clears the target's route of that host scene.
	bool setSceneRoutes(const QString &targetId, const QString &obsSceneName, const QString &outputSceneName);
	// The current name of the host scene of that uuid (empty when it names no scene); the trimmed stored name
	// when the uuid is blank.
	static QString resolveObsSceneName(const QString &sceneUuid, const QString &storedName);

	// MARK: - Host events

	// The host's own stream started: starts the targets that follow it, unless the stream controls dock
	// started it, and records whether the host's Twitch stream carries the vertical canvas.
	void handleObsStreamingStarted();
	// The host's own stream stopped: stops the targets that follow it, then runs a context change that waited
	// for the host's Twitch Dual Format stream.
	void handleObsStreamingStopped();
	// Before the host changes its scene collection: frees at once the outputs of the module's canvases and of
	// chosen scenes, and the canvases.
	void prepareSceneCollectionChange();
	// Brings the stored host scene names and uuids of targets, routes and links up to date; kept as they were
	// when the save fails.
	void migrateObsSceneIdentities();
	// Reloads everything from the host's current profile; only refreshes scene references when the settings
	// file stays the same.
	void reloadSettingsForProfile();
	// The names of the host's scenes, each once, sorted without regard to case.
	QStringList obsSceneNames() const;
	// The same in the host's own order.
	QStringList obsSceneNamesInHostOrder() const;
	// The host's Twitch Dual Format stream carries the vertical canvas (set at each host streaming start).
	bool isTwitchDualFormatActive() const { return twitchDualFormatActive_; }
	// A profile or scene collection change waits for that stream to stop.
	bool isContextChangeDeferred() const { return contextChangeDeferred_; }

	// MARK: - Life

	// Idempotent: force-stops and frees every output, encoder and canvas and disconnects every listener. Blocks,
	// for a bounded time, until the outputs released on threads of their own are gone: libobs goes next.
	void shutdown();

Q_SIGNALS:
	void targetsChanged();
	void targetRuntimeChanged(const QString &targetId);
	void statusMessage(const QString &message);
	// The outcome of one startTargets call: the ids whose start went ahead (or that already ran) and those
	// refused, each in the order given.
	void targetsStartFinished(const QStringList &startedIds, const QStringList &refusedIds);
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

	// MARK: - Targets and run-time records (private)

	void refreshRuntimeStatistics(const QString &targetId);
	// Main-output targets that stream a chosen host scene do so through a canvas of their own.
	static bool usesSceneCanvas(const OutputTarget &target);
	// The name under which outputs share a picture (and, with it, encoders).
	static QString canvasKey(const OutputTarget &target);
	// The keys of the module's canvas of a group (any group but 2 is the vertical canvas) and of a target's own
	// scene canvas.
	static QString moduleCanvasKey(EncoderGroup group);
	static QString sceneCanvasKey(const QString &targetId);
	bool isSceneCanvasInUse(const QString &canvasKey) const;
	// Every pending request of the manager's HTTP client is dropped; their completions never run.
	void cancelHttpRequests();
	// Copies every field; the scene routes only when asked.
	static void assignTarget(OutputTarget &destination, const OutputTarget &source, bool copyRoutes);
	// The host scene the target streams by its scene mode: the fixed scene, the scene routed for the host's
	// current scene (else the fixed one), or empty when it follows the host's program.
	QString resolveTargetScene(const OutputTarget &target) const;

	// MARK: - Registry (private)

	// Fills the registry and both canvases from the settings file, repairs and migrates what it finds, and
	// saves when anything changed. The registry is empty when it runs.
	void loadSettings();
	bool completePendingRemoval(const QString &targetId);
	// Deletes the module's credentials of the old record that no remaining record uses; the problems, if any.
	QStringList deleteCredentials(const OutputTarget &oldTarget, const QList<OutputTarget> &remaining) const;
	// Reads the secrets a start needs and that the record does not hold yet; marks the target failed if one
	// cannot be read.
	bool loadSecrets(OutputTarget &target);
	// The uuid of the host scene of that name; empty when there is none.
	static QString obsSceneUuidForName(const QString &name);
	QString loadedSettingsPath() const { return loadedSettingsPath_; }

	// MARK: - Outputs and encoders (private)

	static QString resolveEncoderId(const QString &name);
	static QString firstAvailableVideoEncoder(const QStringList &candidates, const QString &fallback);

	// Each returns a new reference, null on failure; none of them logs.
	OBSServiceAutoRelease acquireService(const OutputTarget &target, const QString &streamKey) const;
	OBSOutputAutoRelease acquireOutput(const OutputTarget &target, obs_service_t *service, quint64 session) const;
	// Bound to the video, and scaled to the settings' size only when the video's differs.
	OBSEncoderAutoRelease acquireVideoEncoder(const OutputTarget &target, const EncoderGroupSettings &settings,
						  video_t *video) const;
	OBSEncoderAutoRelease acquireAudioEncoder(const OutputTarget &target,
						  const EncoderGroupSettings &settings) const;
	// The first of the settings' encoder ids that the host does not know; empty when it knows both.
	static QString unknownEncoderId(const EncoderGroupSettings &settings);
	void applyStreamDelay(obs_output_t *output) const;
	// One more user of the set of the target's key, created on first use; null with the reason in error.
	SharedEncoderSet *acquireSharedEncoders(const OutputTarget &target, const EncoderGroupSettings &settings,
						video_t *video, QString *error);
	void releaseSharedEncoders(const QString &key);
	void releaseAllSharedEncoders();
	// Disconnects, releases the output, its service and encoders, and drops the runtime's encoder-set user.
	void releaseOutputObjects(OutputRuntime &runtime);

	// MARK: - Output signals (private)

	void connectOutputSignals(OutputRuntime &runtime);
	template<std::size_t... Index> void connectOutputSignals(OutputRuntime &runtime, std::index_sequence<Index...>);
	// Runs on a libobs output thread: copies the call data and queues it to the manager's thread.
	template<OutputSignal Signal> static void onOutputSignal(void *data, calldata_t *call);
	OutputRuntime *findRuntimeOfOutput(const obs_output_t *output, quint64 session) const;
	// Shows the target failed with the text, logs it and tells the user.
	void showOutputFailure(OutputTarget &target, quint64 session, const QString &text);
	// Shows the target reconnecting, with the delay before the next attempt when there is one, as the host's
	// "reconnect" does.
	void showReconnecting(OutputTarget &target, OutputRuntime &runtime, int seconds);

	// MARK: - Output watch

	// Checks every started output once a second while there is one: an output that is shown live and sends
	// nothing, or one that stays reconnecting with no new attempt, is a dropped connection the host will not mend.
	void armOutputWatch();
	void watchOutputs();
	// How long the runtime's connected output may send nothing before it counts as dropped, having sent that
	// many bytes since it connected.
	static qint64 silenceLimitMs(const OutputRuntime &runtime, quint64 bytesSent);
	// Hands the output to the releaser and starts a new one for the same session, as a reconnection; once the
	// target's reconnect retries are spent, or without reconnection, the target fails instead.
	void replaceDroppedOutput(OutputRuntime &runtime, const QString &reason);
	// Each new output counts as one of the target's reconnect attempts until the target sends again.
	static bool hasReplacementLeft(const OutputTarget &target, const OutputRuntime &runtime);
	// A new output that could not connect: it is let go, and another follows after the target's reconnect delay
	// (on the watch's clock) unless the runtime is stopped or released meanwhile.
	void retryReplacementLater(OutputTarget &target, OutputRuntime &runtime, const QString &failure);
	void startDueReplacement(const QString &targetId, quint64 session);
	void startReplacementOutput(OutputTarget &target, OutputRuntime &runtime);

	// MARK: - Start and stop (private)

	bool checkStartPreconditions(OutputTarget &target);
	// Stops, waits for and frees one runtime's output without ever blocking: the output is re-checked every
	// second and forced to stop after five waits. The runtime is deleted once released.
	void releaseRuntime(OutputRuntime *runtime, bool stopRequested);
	// Takes every output from its runtime at once and releases it on a thread of its own (releaseOutputNow); for
	// reset and shutdown.
	void releaseAllRuntimes();

	// One step of startTargets: starts the first remaining target and queues the rest once its start is done.
	void startRemainingTargets(QStringList remainingIds, QStringList startedIds, QStringList refusedIds,
				   quint64 generation);
	// startTarget; finished (null for startTarget itself) is passed on to startTargetOutput.
	bool beginTargetStart(const QString &targetId, StartFinished *finished);
	// Initialises the encoders of the runtime's output, which is not started yet, on the encoder thread.
	void initialiseEncodersOffThread(OutputRuntime &runtime, const OutputTarget &target, StartFinished finished);
	// Back on this thread: starts the output unless its runtime was stopped or released meanwhile.
	void finishEncoderInit(quint64 session, bool initialised);
	// Waits for the encoder thread and lets go of what it worked on, for shutdown and a reset.
	void awaitEncoderInits();
	void logOutputStarted(const OutputTarget &target, const OutputRuntime &runtime);
	void armReleaseCheck(OutputRuntime &runtime);
	// Disconnects the runtime's output at once and hands it with its service and encoders to the releaser, which
	// force-stops and frees them on a thread of its own: libobs may hold whoever frees a connecting or blocked
	// output. The runtime stays, without them.
	void releaseOutputNow(OutputRuntime &runtime);
	// libobs makes whoever forces an output wait for its connect attempt, and a reconnecting output's stop does
	// the same: such an output goes to the releaser with its runtime. A stopped target stays Stopping, and
	// refuses starts, until the releaser reports it let go (handleOutputLetGo).
	void handOverOutput(OutputRuntime *runtime);
	void handleOutputLetGo(const QString &targetId);
	// The end of a target's release: its pending removal completes, or it becomes Stopped.
	void settleReleasedTarget(const QString &targetId);
	// The target still has an output: its runtime, or one the releaser has not let go of yet.
	bool isLettingGo(const QString &targetId) const;
	// A target left Stopping with no output to wait for becomes Stopped, with the message.
	void finishReleasedTarget(const QString &targetId, const QString &message);
	// Logs and shows that the target's stream has ended as asked.
	void announceStopped(const OutputTarget &target);

	// MARK: - Canvases (private)

	// The video of the group's canvas showing its working layout, the canvas made when missing; the host's main
	// video for any other group. Borrowed; null with the reason in error (possibly empty).
	video_t *videoForCanvasGroup(EncoderGroup group, QString *error);
	// Waits while outputs use it.
	void releaseHorizontalCanvas();
	void releaseAllSceneCanvases();

	// The canvas whose video the target's encoders use, borrowed; null for the host's program.
	canvas::Canvas *targetCanvas(const OutputTarget &target) const;
	// Puts the working layout on the program scene of the group's canvas and shows it on channel 0. A canvas
	// that outputs stream keeps its scene when the layout is the same, and moves its items in place when only
	// their geometry changed, so that no blank frame reaches a live stream.
	bool showProgramScene(EncoderGroup group, QString *error);
	// Takes the group's canvas away from the host first; the old canvas keeps working when that is refused.
	bool removeModuleCanvas(EncoderGroup group);

	// MARK: - Canvas scenes, links and routes (private)

	// Running linked-scene outputs show the scene now routed for the host's current scene.
	void refreshLinkedSceneOutputs();

	// MARK: - Host events (private)

	// Nothing unless a profile or scene collection change waits.
	void applyDeferredContextChange();

	// A stored pair of host scene references made current; whether it changed.
	static bool refreshSceneReference(QString &name, QString &uuid);
	// Frees every output, encoder and canvas at once; for shutdown and a profile reload.
	void releaseOutputsAndCanvases();
	// The host's Twitch stream carries the vertical canvas and a context change waits for it.
	bool contextChangeWaits() const { return contextChangeDeferred_ && twitchDualFormatActive_; }

	// MARK: - Module canvases (private)

	// What the manager keeps of each of its own canvases, the vertical one and the horizontal one.
	struct ModuleCanvasState {
		ModuleCanvasState(int width, int height, const QString &programSceneName)
			: model(width, height),
			  programScene(programSceneName)
		{
		}

		// The working layout and scenes the user edits.
		CanvasLayoutModel model;
		// As last saved or loaded: a scene collection change resets the working ones to them.
		VerticalLayout savedLayout;
		QList<VerticalScene> savedScenes;
		QString savedActiveSceneId;
		// The private scene the canvas shows on channel 0, and the layout it was last built or synced from
		// (empty once released).
		PrivateCanvasScene programScene;
		std::optional<VerticalLayout> programLayout;
		bool followObsScene = false;
		QList<SceneLink> sceneLinks;
		// One reference; null when absent.
		CanvasAutoRelease canvas;
	};
	// The vertical canvas's for every group but HorizontalCanvas.
	ModuleCanvasState &canvasState(EncoderGroup group);
	const ModuleCanvasState &canvasState(EncoderGroup group) const;

	// MARK: - Members

	std::unique_ptr<HostFrontend> frontend_;
	Clock clock_;
	// The output watch's time and timer, the system's unless a test sets its own: a test that moves the manager's
	// time moves none of the watch's, whose outputs send in real time.
	Clock outputWatchClock_;
	bool outputWatchArmed_ = false;
	SettingsStore settingsStore_;
	QString loadedSettingsPath_;
	PlatformCatalog platformCatalog_;
	std::array<EncoderGroupSettings, 3> groupSettings_;
	ModuleCanvasState vertical_{kVerticalCanvasWidth, kVerticalCanvasHeight,
				    QStringLiteral("VRX Vertical Program")};
	ModuleCanvasState horizontal_{kHorizontalCanvasWidth, kHorizontalCanvasHeight,
				      QStringLiteral("VRX Horizontal Program")};
	// Prepares the vertical canvas again once a release has ended, while its change of size waits for one.
	QMetaObject::Connection verticalCanvasRetry_;
	// By target id.
	std::map<QString, CanvasAutoRelease> sceneCanvases_;
	QList<OutputTarget> targets_;
	std::vector<std::unique_ptr<OutputRuntime>> runtimes_;
	QHash<QString, TargetRuntimeStatus> runtimeStatuses_;
	std::map<QString, std::unique_ptr<SharedEncoderSet>> sharedEncoders_;
	HttpClient *httpClient_ = nullptr;
	// The manager's side of the YouTube automation, and the automation (a child, created after the client).
	class YouTubeHost;
	std::unique_ptr<YouTubeHost> youtubeHost_;
	YouTubeAutomation *youtube_ = nullptr;
	OutputReleaser *releaser_ = nullptr;
	std::chrono::milliseconds releaseWaitAtShutdown_;
	// An output whose encoders the encoder thread initialises. It holds its own references: a stop or a reset
	// may release the runtime meanwhile, and the thread must not lose what it works on. Dropped on this thread;
	// member order is release order in reverse, the canvas last.
	struct EncoderInit {
		CanvasRef canvas;
		OBSEncoder videoEncoder;
		OBSEncoder audioEncoder;
		OBSOutput output;
		StartFinished finished;
	};
	std::map<quint64, EncoderInit> encoderInits_; // by session
	// One thread: x264 opens in tens of milliseconds, a time the user-interface thread must not hold.
	QThreadPool *encoderThread_ = nullptr;
	QSet<QString> pendingRemovals_;
	bool obsStartSuppressed_ = false;
	bool obsStopSuppressed_ = false;
	// Set once, by shutdown: from then on nothing starts, reloads or makes a canvas.
	bool shutDown_ = false;
	bool twitchDualFormatActive_ = false;
	// Counts stopAllTargets calls, so that a startTargets call in progress ends at the next one.
	quint64 startTargetsGeneration_ = 0;
	bool contextChangeDeferred_ = false;
	quint64 nextSession_ = 1;
	qint64 obsStartSuppressUntilMs_ = 0;
	qint64 obsStopSuppressUntilMs_ = 0;
};

} // namespace vrx
