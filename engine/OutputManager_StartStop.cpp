#include "OutputManager.hpp"
#include "VideoInfo.hpp"

#include <core/Log.hpp>
#include <core/TargetValidation.hpp>
#include <engine/youtube/YouTubeAutomation.hpp>

#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace vrx {

namespace {

constexpr int kReleaseCheckIntervalMs = 1000;
constexpr int kReleaseWaitsBeforeForce = 5;
constexpr qint64 kStartSuppressionMs = 60000;
constexpr qint64 kStopSuppressionMs = 5000;

const QString kStillStopping = QStringLiteral("Output is still stopping. Try again in a moment.");
const QString kStartRejected = QStringLiteral("OBS rejected the independent output start request.");

} // namespace

// MARK: - Start

bool OutputManager::startTarget(const QString &targetId)
{
	return beginTargetStart(targetId, nullptr);
}

bool OutputManager::beginTargetStart(const QString &targetId, StartFinished *finished)
{
	OutputTarget *target = findTarget(targetId);
	// Nothing would release an output made after shutdown.
	if (!target || shutDown_) {
		return false;
	}
	if (isRemovalPending(targetId)) {
		Q_EMIT statusMessage(QStringLiteral("Target removal is pending."));
		return false;
	}
	const TargetRuntimeStatus status = runtimeStatus(targetId);
	if (isStartingOrLiveStatus(status) || target->status == TargetStatus::Starting ||
	    target->status == TargetStatus::Live) {
		return true;
	}
	if (twitchDualFormatState() == TwitchDualFormatState::UsesVerticalCanvas && isTwitchTarget(*target)) {
		const QString reason = QStringLiteral("Twitch Dual Format is handled by the OBS Twitch button. The "
						      "separate VRX Twitch output was not started.");
		logInfo(QStringLiteral("%1: %2").arg(target->name, reason));
		Q_EMIT statusMessage(reason);
		return false;
	}
	if (status.outputState == OutputState::Stopping || findRuntime(targetId)) {
		target->status = TargetStatus::Stopping;
		target->statusMessage = kStillStopping;
		setRuntimeState(targetId, status.session, OutputState::Stopping, kStillStopping, 0);
		logWarning(QStringLiteral("%1: %2").arg(target->name, kStillStopping));
		Q_EMIT targetsChanged();
		return false;
	}
	target->status = TargetStatus::Starting;
	target->statusMessage.clear();
	resetRuntimeStatus(targetId);
	runtimeStatusRef(targetId).phase =
		isYouTubeTarget(*target) ? YouTubePhase::CheckingBeforeRtmp : YouTubePhase::None;
	setRuntimeState(targetId, 0, OutputState::Connecting, QStringLiteral("Connecting"), 0);
	Q_EMIT targetsChanged();

	bool started = loadSecrets(*target) && checkStartPreconditions(*target);
	if (started) {
		// A YouTube login finds its broadcast, and with it the stream key, before any video is sent.
		started = isYouTubeTarget(*target) && target->authMode == AuthMode::YouTubeOAuth
				  ? youtube_->beginYouTubeStartPreflight(*target)
				  : startTargetOutput(*target, nullptr, finished);
	}
	if (!started) {
		// A chosen scene's canvas made for this start has no output to serve.
		releaseSceneCanvas(targetId);
	}
	Q_EMIT targetsChanged();
	return started;
}

void OutputManager::startTargets(const QStringList &targetIds)
{
	QMetaObject::invokeMethod(
		this,
		[this, targetIds, generation = startTargetsGeneration_] {
			startRemainingTargets(targetIds, {}, {}, generation);
		},
		Qt::QueuedConnection);
}

void OutputManager::startRemainingTargets(QStringList remainingIds, QStringList startedIds, QStringList refusedIds,
					  quint64 generation)
{
	// A stop of every target since the call: the targets not yet started stay stopped.
	if (generation != startTargetsGeneration_) {
		refusedIds.append(remainingIds);
		remainingIds.clear();
	}
	if (remainingIds.isEmpty()) {
		Q_EMIT targetsStartFinished(startedIds, refusedIds);
		return;
	}
	const QString targetId = remainingIds.takeFirst();
	StartFinished next = [this, targetId, remainingIds = std::move(remainingIds),
			      startedIds = std::move(startedIds), refusedIds = std::move(refusedIds),
			      generation](bool started) mutable {
		(started ? startedIds : refusedIds).append(targetId);
		// A posted call: the event loop handles what waits (input, paint, timers) before the next start.
		QMetaObject::invokeMethod(
			this,
			[this, remainingIds = std::move(remainingIds), startedIds = std::move(startedIds),
			 refusedIds = std::move(refusedIds), generation]() mutable {
				startRemainingTargets(std::move(remainingIds), std::move(startedIds),
						      std::move(refusedIds), generation);
			},
			Qt::QueuedConnection);
	};
	const bool started = beginTargetStart(targetId, &next);
	// Still here unless a start that ends in a later turn took it.
	if (next) {
		next(started);
	}
}

bool OutputManager::checkStartPreconditions(OutputTarget &target)
{
	QString message;
	return validateTarget(target, &message, false) || markTargetFailed(target, message);
}

bool OutputManager::startTargetOutput(OutputTarget &target, OutputRuntime *runtime, StartFinished *finished)
{
	const quint64 session = runtime ? runtime->session : nextSession_++;
	const QString streamKey =
		runtime && !runtime->streamKeyOverride.isEmpty() ? runtime->streamKeyOverride : target.streamKey;
	const EncoderGroupSettings settings = targetEncoderSettings(target);
	// The host makes an encoder of an id it does not know and only refuses it when the output starts; OBS Studio
	// 32 can then crash at a later output's start once a canvas that encoder was bound to has gone. Such an id
	// is refused before anything is made.
	if (const QString unknown = unknownEncoderId(settings); !unknown.isEmpty()) {
		return markTargetFailed(target, QStringLiteral("OBS has no encoder named %1.").arg(unknown));
	}
	QString error;
	video_t *video = videoForTarget(target, settings, &error);
	if (!video) {
		return markTargetFailed(target,
					error.isEmpty() ? QStringLiteral("Video output is unavailable.") : error);
	}
	const QString videoText = videoInfoText(video);
	logInfo(QStringLiteral("Video output for %1: profile=%2x%3 group=%4 actual=%5")
			.arg(target.name)
			.arg(settings.width)
			.arg(settings.height)
			.arg(encoderGroupToString(target.encoderGroup), videoText));
	if (isYouTubeTarget(target) && target.encoderGroup == EncoderGroup::Vertical) {
		const video_output_info *info = video_output_get_info(video);
		if (info && info->height > info->width) {
			logInfo(QStringLiteral("YouTube vertical preflight OK for %1: sending portrait video %2.")
					.arg(target.name, videoText));
		} else {
			logWarning(
				QStringLiteral("YouTube vertical preflight failed for %1: actual video output is %2.")
					.arg(target.name, videoText));
		}
	}

	// Built aside and moved into the runtime only once the output runs, so that a failure leaves nothing.
	OutputRuntime built;
	built.service = acquireService(target, streamKey);
	if (!built.service) {
		return markTargetFailed(target, QStringLiteral("Failed to create RTMP service."));
	}
	built.output = acquireOutput(target, built.service, session);
	if (!built.output) {
		return markTargetFailed(target, QStringLiteral("Failed to create output."));
	}
	if (target.useSharedEncoder) {
		SharedEncoderSet *set = acquireSharedEncoders(target, settings, video, &error);
		if (!set) {
			return markTargetFailed(
				target, error.isEmpty() ? QStringLiteral("Failed to create shared encoders.") : error);
		}
		built.encoderKey = set->key;
		obs_output_set_video_encoder(built.output, set->video);
		obs_output_set_audio_encoder(built.output, set->audio, 0);
	} else {
		built.ownVideoEncoder = acquireVideoEncoder(target, settings, video);
		if (!built.ownVideoEncoder) {
			return markTargetFailed(target, QStringLiteral("Failed to create video encoder."));
		}
		built.ownAudioEncoder = acquireAudioEncoder(target, settings);
		if (!built.ownAudioEncoder) {
			return markTargetFailed(target, QStringLiteral("Failed to create audio encoder."));
		}
		obs_encoder_set_audio(built.ownAudioEncoder, obs_get_audio());
		// The output uses its encoders without holding them: the runtime keeps them until it is released.
		obs_output_set_video_encoder(built.output, built.ownVideoEncoder);
		obs_output_set_audio_encoder(built.output, built.ownAudioEncoder, 0);
	}
	// Encoders that already run for other outputs send at once; new ones may take a while for their first packets.
	const bool encodersRunning = obs_encoder_active(obs_output_get_video_encoder(built.output));
	connectOutputSignals(built);
	// The encoders open inside obs_output_start unless they are open already; x264 takes tens of milliseconds
	// for that. A caller that takes the outcome later gets them opened on the encoder thread.
	const bool initialiseOffThread = finished && *finished && !runtime;
	if (!initialiseOffThread && !obs_output_start(built.output)) {
		releaseOutputObjects(built);
		return markTargetFailed(target, kStartRejected);
	}

	if (!runtime) {
		runtimes_.push_back(std::make_unique<OutputRuntime>());
		runtime = runtimes_.back().get();
	}
	runtime->session = session;
	runtime->targetId = target.id;
	runtime->ownVideoEncoder = std::move(built.ownVideoEncoder);
	runtime->ownAudioEncoder = std::move(built.ownAudioEncoder);
	runtime->service = std::move(built.service);
	runtime->output = std::move(built.output);
	runtime->outputSignals = std::move(built.outputSignals);
	runtime->startedAtMs = now();
	runtime->encoderKey = built.encoderKey;
	runtime->firstPacketsPending = !encodersRunning;
	runtime->connecting = true;

	target.status = TargetStatus::Starting;
	target.statusMessage.clear();
	TargetRuntimeStatus &status = runtimeStatusRef(target.id);
	status.session = session;
	status.outputStartedAtMs = runtime->startedAtMs;
	status.phase = isYouTubeTarget(target) ? YouTubePhase::CheckingBeforeRtmp : YouTubePhase::None;
	setRuntimeState(target.id, session, OutputState::Connecting, QStringLiteral("Connecting"), 0);
	if (initialiseOffThread) {
		initialiseEncodersOffThread(*runtime, target, std::exchange(*finished, nullptr));
	} else {
		logOutputStarted(target, *runtime);
	}
	armOutputWatch();
	return true;
}

void OutputManager::logOutputStarted(const OutputTarget &target, const OutputRuntime &runtime)
{
	const EncoderGroupSettings settings = targetEncoderSettings(target);
	const QString streamKey = runtime.streamKeyOverride.isEmpty() ? target.streamKey : runtime.streamKeyOverride;
	logInfo(QStringLiteral("Started %1 with %2 at %3x%4 using %5, key %6")
			.arg(target.name, encoderGroupToString(target.encoderGroup))
			.arg(settings.width)
			.arg(settings.height)
			.arg(settings.videoEncoderId.isEmpty() ? QStringLiteral("obs_x264") : settings.videoEncoderId,
			     maskSecret(streamKey)));
	Q_EMIT statusMessage(QStringLiteral("Starting %1").arg(target.name));
}

// MARK: - Encoders opened off the user-interface thread

void OutputManager::initialiseEncodersOffThread(OutputRuntime &runtime, const OutputTarget &target,
						StartFinished finished)
{
	// The runtime stands as connecting meanwhile: a stop waits for the outcome as it waits for a connect, and
	// every rule that keeps a canvas for a running output keeps it for this one.
	obs_output_t *output = runtime.output;
	EncoderInit &init = encoderInits_[runtime.session];
	init.output = OBSOutput(output);
	init.videoEncoder = OBSEncoder(obs_output_get_video_encoder(output));
	init.audioEncoder = OBSEncoder(obs_output_get_audio_encoder(output, 0));
	init.canvas = CanvasRef(targetCanvas(target));
	init.finished = std::move(finished);
	encoderThread_->start([this, output, session = runtime.session] {
		const bool initialised = obs_output_initialize_encoders(output, 0);
		QMetaObject::invokeMethod(
			this, [this, session, initialised] { finishEncoderInit(session, initialised); },
			Qt::QueuedConnection);
	});
}

void OutputManager::finishEncoderInit(quint64 session, bool initialised)
{
	auto found = encoderInits_.find(session);
	// Awaited by a reset, which let go of it.
	if (found == encoderInits_.end()) {
		return;
	}
	// Its references go last, once the runtime has let go of the output.
	const EncoderInit init = std::move(found->second);
	encoderInits_.erase(found);
	bool started = false;
	OutputRuntime *runtime = findRuntimeOfOutput(init.output, session);
	OutputTarget *target = runtime ? findTarget(runtime->targetId) : nullptr;
	if (runtime && target && !runtime->stopRequested) {
		// Started here, the output opens whatever failed to open there, and reports it.
		if (!initialised) {
			logWarning(
				QStringLiteral("%1: the encoders did not open ahead of the start.").arg(target->name));
		}
		started = obs_output_start(runtime->output);
		if (started) {
			logOutputStarted(*target, *runtime);
		} else {
			const QString targetId = target->id;
			releaseOutputObjects(*runtime);
			removeRuntime(runtime);
			releaseSceneCanvas(targetId);
			markTargetFailed(*target, kStartRejected);
		}
	} else if (runtime) {
		// Stopped meanwhile, or its target removed: never started, it is released at once.
		runtime->connecting = false;
		runtime->stopDeferred = false;
		stopTargetOutput(runtime->targetId, false, session);
	}
	Q_EMIT targetsChanged();
	if (init.finished) {
		init.finished(started);
	}
}

void OutputManager::awaitEncoderInits()
{
	encoderThread_->waitForDone();
	std::map<quint64, EncoderInit> inits = std::move(encoderInits_);
	encoderInits_.clear();
	for (auto &[session, init] : inits) {
		if (init.finished) {
			QMetaObject::invokeMethod(
				this, [finished = std::move(init.finished)] { finished(false); }, Qt::QueuedConnection);
		}
	}
}

// MARK: - Stop

void OutputManager::stopTarget(const QString &targetId)
{
	OutputTarget *target = findTarget(targetId);
	if (!target) {
		return;
	}
	const TargetRuntimeStatus status = runtimeStatus(targetId);
	if (status.outputState == OutputState::Idle && !findRuntime(targetId) &&
	    target->status == TargetStatus::Stopped) {
		return;
	}
	target->status = TargetStatus::Stopping;
	setRuntimeState(targetId, status.session, OutputState::Stopping, QStringLiteral("Stopping"), 0);
	Q_EMIT targetsChanged();

	stopTargetOutput(targetId, true);

	target = findTarget(targetId);
	if (!target) {
		return;
	}
	if (isLettingGo(targetId)) {
		target->statusMessage.clear();
		logInfo(QStringLiteral("Stopping %1").arg(target->name));
	} else {
		target->status = TargetStatus::Stopped;
		target->statusMessage.clear();
		resetRuntimeStatus(targetId);
		const QString name = target->name;
		saveSettings();
		logInfo(QStringLiteral("Stopped %1").arg(name));
	}
	Q_EMIT targetsChanged();
}

void OutputManager::stopAllTargets()
{
	++startTargetsGeneration_;
	QStringList ids;
	for (const OutputTarget &target : targets_) {
		ids.append(target.id);
	}
	for (const QString &id : ids) {
		stopTarget(id);
	}
}

void OutputManager::stopTargetOutput(const QString &targetId, bool stopRequested, quint64 session)
{
	for (auto it = runtimes_.rbegin(); it != runtimes_.rend(); ++it) {
		OutputRuntime *runtime = it->get();
		if (runtime->targetId == targetId && (session == 0 || runtime->session == session)) {
			releaseRuntime(runtime, stopRequested);
			return;
		}
	}
}

// MARK: - Release

void OutputManager::releaseRuntime(OutputRuntime *runtime, bool stopRequested)
{
	const auto owned = std::find_if(runtimes_.begin(), runtimes_.end(),
					[runtime](const auto &entry) { return entry.get() == runtime; });
	if (owned == runtimes_.end()) {
		return;
	}
	const QString targetId = runtime->targetId;
	if (runtime->output) {
		obs_output_t *output = runtime->output;
		if (shutDown_) {
			logInfo(QStringLiteral("Releasing output resources for %1 during shutdown").arg(targetId));
			releaseOutputNow(*runtime);
			removeRuntime(runtime);
			return;
		}
		if (stopRequested) {
			if (runtime->stopRequested) {
				return;
			}
			runtime->stopRequested = true;
			runtime->releaseWaits = 0;
			logInfo(QStringLiteral("Stopping runtime output for %1").arg(targetId));
			if (runtime->connecting) {
				runtime->stopDeferred = true;
			} else if (runtime->reconnecting) {
				// Nothing is sent while the host reconnects, so nothing is lost by forcing at once.
				handOverOutput(runtime);
				return;
			} else {
				obs_output_stop(output);
			}
			armReleaseCheck(*runtime);
			return;
		}
		if (obs_output_active(output) || runtime->connecting) {
			runtime->releaseWaits += 1;
			if (runtime->releaseWaits < kReleaseWaitsBeforeForce || runtime->connecting) {
				armReleaseCheck(*runtime);
				return;
			}
			logWarning(QStringLiteral("Force stopping output for %1 after delayed release wait.")
					   .arg(targetId));
			handOverOutput(runtime);
			return;
		}
		logInfo(QStringLiteral("Releasing output resources for %1").arg(targetId));
		releaseOutputObjects(*runtime);
	}
	removeRuntime(runtime);
	releaseSceneCanvas(targetId);
	settleReleasedTarget(targetId);
}

void OutputManager::handOverOutput(OutputRuntime *runtime)
{
	const QString targetId = runtime->targetId;
	logInfo(QStringLiteral("Releasing output resources for %1").arg(targetId));
	releaseOutputNow(*runtime);
	removeRuntime(runtime);
	releaseSceneCanvas(targetId);
}

void OutputManager::handleOutputLetGo(const QString &targetId)
{
	const OutputTarget *target = findTarget(targetId);
	if (shutDown_ || !target || target->status != TargetStatus::Stopping || isLettingGo(targetId)) {
		return;
	}
	settleReleasedTarget(targetId);
}

void OutputManager::settleReleasedTarget(const QString &targetId)
{
	if (!isRemovalPending(targetId)) {
		finishReleasedTarget(targetId, QString());
	} else if (!completePendingRemoval(targetId)) {
		// The target stays, still marked for removal; it must not stay Stopping and refuse every start.
		finishReleasedTarget(targetId, QStringLiteral("Failed to remove target. Settings were not changed."));
	}
}

bool OutputManager::isLettingGo(const QString &targetId) const
{
	return findRuntime(targetId) || releaser_->releasingTargets().contains(targetId);
}

void OutputManager::armReleaseCheck(OutputRuntime &runtime)
{
	// The stop request and the output's own "stop" may both ask for a check: one timer serves both.
	if (runtime.releaseCheckArmed) {
		return;
	}
	runtime.releaseCheckArmed = true;
	QTimer::singleShot(kReleaseCheckIntervalMs, this,
			   [this, targetId = runtime.targetId, session = runtime.session] {
				   for (const auto &entry : runtimes_) {
					   if (entry->targetId == targetId && entry->session == session) {
						   entry->releaseCheckArmed = false;
					   }
				   }
				   stopTargetOutput(targetId, false, session);
			   });
}

void OutputManager::removeRuntime(OutputRuntime *runtime)
{
	std::erase_if(runtimes_, [runtime](const auto &entry) { return entry.get() == runtime; });
}

void OutputManager::finishReleasedTarget(const QString &targetId, const QString &message)
{
	OutputTarget *target = findTarget(targetId);
	if (!target || target->status != TargetStatus::Stopping || isLettingGo(targetId)) {
		return;
	}
	target->status = TargetStatus::Stopped;
	target->statusMessage = message;
	resetRuntimeStatus(targetId);
	// An output let go of without its own "stop" (forced, or handed to the releaser) ends the stop here.
	if (message.isEmpty()) {
		announceStopped(*target);
	}
	Q_EMIT targetsChanged();
}

void OutputManager::announceStopped(const OutputTarget &target)
{
	const QString line = QStringLiteral("Stopped %1").arg(target.name);
	logInfo(line);
	Q_EMIT statusMessage(line);
}

void OutputManager::releaseAllRuntimes()
{
	while (!runtimes_.empty()) {
		OutputRuntime &runtime = *runtimes_.back();
		if (runtime.output) {
			logInfo(QStringLiteral("Releasing output resources for %1 during reset or shutdown")
					.arg(runtime.targetId));
			releaseOutputNow(runtime);
		}
		runtimes_.pop_back();
	}
}

void OutputManager::releaseOutputNow(OutputRuntime &runtime)
{
	// Disconnecting waits for a signal being raised right now, so no handler runs past this point.
	runtime.outputSignals.clear();
	OutputReferences references;
	if (const SharedEncoderSet *set = sharedEncoderSet(runtime.encoderKey)) {
		references.videoEncoder = obs_encoder_get_ref(set->video);
		references.audioEncoder = obs_encoder_get_ref(set->audio);
	} else {
		references.videoEncoder = std::move(runtime.ownVideoEncoder);
		references.audioEncoder = std::move(runtime.ownAudioEncoder);
	}
	references.service = std::move(runtime.service);
	references.output = std::move(runtime.output);
	const OutputTarget *target = findTarget(runtime.targetId);
	CanvasRef canvas = target ? targetCanvas(*target) : nullptr;
	releaseOutputObjects(runtime);
	releaser_->release(runtime.targetId, std::move(references), std::move(canvas));
}

// MARK: - Suppression of the host's streaming events

void OutputManager::suppressObsStartHandling()
{
	obsStartSuppressed_ = true;
	obsStartSuppressUntilMs_ = now() + kStartSuppressionMs;
}

void OutputManager::suppressObsStopHandling()
{
	obsStopSuppressed_ = true;
	obsStopSuppressUntilMs_ = now() + kStopSuppressionMs;
}

void OutputManager::clearObsStartSuppression()
{
	obsStartSuppressed_ = false;
	obsStartSuppressUntilMs_ = 0;
}

void OutputManager::clearObsStopSuppression()
{
	obsStopSuppressed_ = false;
	obsStopSuppressUntilMs_ = 0;
}

bool OutputManager::consumeObsStartSuppression()
{
	// A host start that failed never reports itself: past its deadline the window no longer applies.
	const bool inForce = obsStartSuppressed_ && now() < obsStartSuppressUntilMs_;
	clearObsStartSuppression();
	return inForce;
}

bool OutputManager::consumeObsStopSuppression()
{
	const bool inForce = obsStopSuppressed_ && now() < obsStopSuppressUntilMs_;
	clearObsStopSuppression();
	clearObsStartSuppression();
	return inForce;
}

} // namespace vrx
