#include "ReferenceAllButton.hpp"
#include "StreamControlsDock.hpp"
#include "StreamRowPresentation.hpp"

#include <engine/OutputManager.hpp>
#include <engine/TargetPredicates.hpp>

#include <core/Log.hpp>

#include <QPushButton>

#include <utility>

namespace vrx {

namespace {

// How long a host start or stop may take before the dock stops waiting for its event.
constexpr int kObsNativeActionTimeoutMs = 15000;

// One line for any start the user asked for, a single row's or START ALL's, so that the log reads alike.
void logRefusedStarts(qsizetype started, qsizetype refused)
{
	if (refused > 0) {
		logWarning(QStringLiteral("Start All completed with %1 started and %2 failed target(s).")
				   .arg(started)
				   .arg(refused));
	}
}

} // namespace

void StreamControlsDock::handleButtonClicked(const QString &targetId)
{
	if (!outputManager_ || targetId.isEmpty()) {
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
	if (!outputManager_->startTarget(targetId)) {
		logRefusedStarts(0, 1);
	}
}

void StreamControlsDock::startAllTargets(const QStringList &targetIds, bool thenStartHost)
{
	if (!outputManager_ || targetIds.isEmpty() || startTargetsPending_) {
		return;
	}
	// The manager starts one target per turn of the event loop, so that a long list never holds the host's
	// window; the outcome arrives in handleTargetsStartFinished.
	startTargetsPending_ = true;
	hostStartAfterTargets_ = thenStartHost;
	outputManager_->startTargets(targetIds);
}

void StreamControlsDock::handleTargetsStartFinished(const QStringList &startedIds, const QStringList &refusedIds)
{
	if (!startTargetsPending_) {
		return;
	}
	startTargetsPending_ = false;
	logRefusedStarts(startedIds.size(), refusedIds.size());
	// After the targets, so that the host's streaming-started event, marked as the dock's own, starts no more.
	if (std::exchange(hostStartAfterTargets_, false) && canStartObsNative()) {
		startObsNative();
	}
}

void StreamControlsDock::startObsNative()
{
	beginObsNativeAction(true);
	if (outputManager_) {
		outputManager_->suppressObsStartHandling();
	}
	host_->startStreaming();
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
	if (startIds.isEmpty()) {
		startObsNative();
	} else {
		startAllTargets(startIds, hostStart);
	}
}

void StreamControlsDock::stopAll()
{
	hostStartAfterTargets_ = false;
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
	if (!host_->streamingActive()) {
		startObsNative();
	} else {
		beginObsNativeAction(false);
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
