#include "ReferenceAllButton.hpp"
#include "StreamControlsDock.hpp"
#include "StreamRowPresentation.hpp"

#include <engine/OutputManager.hpp>
#include <engine/TargetPredicates.hpp>

#include <core/Log.hpp>

#include <QPushButton>

namespace vrx {

namespace {

// How long a host start or stop may take before the dock stops waiting for its event.
constexpr int kObsNativeActionTimeoutMs = 15000;

} // namespace

void StreamControlsDock::handleButtonClicked()
{
	auto *button = qobject_cast<QPushButton *>(sender());
	if (!button || !outputManager_) {
		return;
	}
	const QString targetId = button->property("targetId").toString();
	if (targetId.isEmpty()) {
		return;
	}
	const OutputTarget *target = outputManager_->findTarget(targetId);
	if (!target) {
		return;
	}
	const TargetRuntimeStatus runtime = outputManager_->runtimeStatus(targetId);
	if (target->status == TargetStatus::Stopping || runtime.outputState == OutputState::Stopping) {
		return;
	}
	if (isTargetActive(*target, runtime)) {
		outputManager_->stopTarget(targetId);
		return;
	}
	if (isDualFormatReady() && isTwitchTarget(*target)) {
		return;
	}
	startTargets({targetId});
}

void StreamControlsDock::startTargets(const QStringList &targetIds)
{
	if (!outputManager_ || targetIds.isEmpty()) {
		return;
	}
	int started = 0;
	int failed = 0;
	for (const QString &targetId : targetIds) {
		// The manager may go while a start reports its outcome.
		if (outputManager_ && outputManager_->startTarget(targetId)) {
			++started;
		} else {
			++failed;
		}
	}
	if (failed > 0) {
		logWarning(QStringLiteral("Start All completed with %1 started and %2 failed target(s).")
				   .arg(started)
				   .arg(failed));
	}
}

bool StreamControlsDock::canStartObsNative() const
{
	if (!obsNativeProbeEnabled_ || obsNativeActionPending_ || host_->streamingActive()) {
		return false;
	}
	OBSServiceAutoRelease service = host_->acquireStreamingService();
	return describeObsNativeStream(service).available;
}

void StreamControlsDock::startAll()
{
	const QList<OutputTarget> targets = outputManager_ ? outputManager_->targets() : QList<OutputTarget>();
	const bool dualReady = isDualFormatReady();
	QStringList startIds;
	bool anyBusy = false;
	for (const OutputTarget &target : targets) {
		if (dualReady && isTwitchTarget(target)) {
			continue;
		}
		const TargetRuntimeStatus runtime = outputManager_->runtimeStatus(target.id);
		if (isStartAllCandidate(target, runtime)) {
			startIds.append(target.id);
		}
		anyBusy = anyBusy || isIncludedBusy(target, runtime);
	}
	const bool hostStart = canStartObsNative();
	if (anyBusy || (startIds.isEmpty() && !hostStart)) {
		return;
	}
	startTargets(startIds);
	// After the targets, so that the host's streaming-started event, marked as the dock's own, starts no more.
	if (hostStart) {
		beginObsNativeAction(true);
		if (outputManager_) {
			outputManager_->suppressObsStartHandling();
		}
		host_->startStreaming();
	}
}

void StreamControlsDock::stopAll()
{
	allStreamsToggle_->setEnabled(false);
	if (outputManager_) {
		outputManager_->stopAllTargets();
	}
	const bool stopPending = obsNativeActionPending_ && !obsNativeActionStarting_;
	if (host_->streamingActive() && !stopPending) {
		beginObsNativeAction(false);
		if (outputManager_) {
			outputManager_->suppressObsStopHandling();
		}
		host_->stopStreaming();
	}
}

void StreamControlsDock::handleAllToggle()
{
	if (allStreamsStopMode_) {
		stopAll();
	} else {
		startAll();
	}
}

void StreamControlsDock::handleObsNativeClicked()
{
	if (obsNativeActionPending_) {
		return;
	}
	const bool starting = !host_->streamingActive();
	beginObsNativeAction(starting);
	if (starting) {
		if (outputManager_) {
			outputManager_->suppressObsStartHandling();
		}
		host_->startStreaming();
	} else {
		if (outputManager_) {
			outputManager_->suppressObsStopHandling();
		}
		host_->stopStreaming();
	}
}

void StreamControlsDock::beginObsNativeAction(bool starting)
{
	const quint32 generation = ++obsNativeActionGeneration_;
	obsNativeActionStarting_ = starting;
	obsNativeActionPending_ = true;
	scheduleRefresh();
	clock_.singleShot(this, kObsNativeActionTimeoutMs, [this, generation] {
		if (!obsNativeActionPending_ || generation != obsNativeActionGeneration_) {
			return;
		}
		clearObsNativeSuppression();
		obsNativeActionPending_ = false;
		scheduleRefresh();
	});
}

void StreamControlsDock::clearObsNativeSuppression()
{
	if (!outputManager_) {
		return;
	}
	if (obsNativeActionStarting_) {
		outputManager_->clearObsStartSuppression();
	} else {
		outputManager_->clearObsStopSuppression();
	}
}

void StreamControlsDock::setObsNativeStreamingActive(bool active)
{
	const bool wasPending = obsNativeActionPending_;
	// The manager's own handler of this event consumes a mark that matches; one that does not would wrongly
	// swallow a later event.
	if (wasPending && active != obsNativeActionStarting_) {
		clearObsNativeSuppression();
	}
	obsNativeActionStarting_ = active;
	if (wasPending) {
		++obsNativeActionGeneration_;
		obsNativeActionPending_ = false;
	}
	scheduleRefresh();
}

} // namespace vrx
