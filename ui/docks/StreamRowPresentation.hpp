#pragma once

#include <engine/OutputRecords.hpp>

#include <core/OutputTarget.hpp>

#include <obs.h>

#include <QString>

namespace vrx {

// The host's own streaming service as its row shows it.
struct ObsNativeStreamInfo {
	bool available = false; // a service is configured
	QString platformKey = QStringLiteral("custom");
	QString title = QStringLiteral("OBS Native Stream");
	QString detail; // the account
	QString summary = QStringLiteral("OBS native stream");
};

// From the host's streaming service (borrowed; null gives the defaults).
ObsNativeStreamInfo describeObsNativeStream(obs_service_t *service);

// Starting or live, by the target's own status.
bool isTargetStatusActive(const OutputTarget &target);
// ... or its output connecting, sending or reconnecting.
bool isTargetActive(const OutputTarget &target, const TargetRuntimeStatus &runtime);
bool isTargetTransitioning(const OutputTarget &target, const TargetRuntimeStatus &runtime);
// Enabled and included in Start All, and starting or stopping: Start All waits for it.
bool isIncludedBusy(const OutputTarget &target, const TargetRuntimeStatus &runtime);
// Enabled, included in Start All, neither active nor transitioning.
bool isStartAllCandidate(const OutputTarget &target, const TargetRuntimeStatus &runtime);

// The state line of a target row; dualFormatHandled when the host's Twitch Dual Format carries the target.
QString streamRowStatusText(const OutputTarget &target, const TargetRuntimeStatus &runtime, bool dualFormatHandled);
QString streamRowStatusColor(const OutputTarget &target, const TargetRuntimeStatus &runtime);
// Archive rotation texts of a YouTube target folded into a few fixed words.
QString youtubeArchiveStatusText(const OutputTarget &target, const QString &stateText);
QString dualFormatStatusText(int state);
QString primaryActionText(const OutputTarget &target, const TargetRuntimeStatus &runtime);

} // namespace vrx
