#pragma once

#include <engine/OutputRecords.hpp>

#include <core/OutputTarget.hpp>

#include <QByteArray>
#include <QColor>
#include <QString>

namespace vrx {

// The words, colours and answers the docks show for one target and a copy of its run-time record. They keep no
// state and touch no widget.

// The full sentence of the row's state, phase texts included.
QString targetStateText(const OutputTarget &target, const TargetRuntimeStatus &runtime);
// A few words, for narrow places.
QString targetShortStateText(const OutputTarget &target, const TargetRuntimeStatus &runtime);
// The status cell of the target table, and its tooltip. A run-time record without a session, or of a failed
// output, is left to the target's own status and message.
QString targetBadgeText(const OutputTarget &target, const TargetRuntimeStatus &runtime);
QString targetStatusTooltip(const OutputTarget &target, const TargetRuntimeStatus &runtime);
QColor targetStatusColor(int status, bool enabled, bool error, bool warning);
QString runtimeStateName(OutputState outputState);
// A YouTube start phase in which the video goes out but YouTube has not taken it live yet.
bool isYouTubeWaitingPhase(YouTubePhase phase);
// What a live target shows for a YouTube API problem that does not stop its video.
QString youtubeLiveWarningLabel(const QString &message);
bool hasYouTubeTokenRefreshFailure(const OutputTarget &target);
bool hasYouTubeApiWarning(const OutputTarget &target);
bool hasYouTubeLogin(const OutputTarget &target);
// Such a target may not be edited.
bool isTargetBusy(const OutputTarget &target, const TargetRuntimeStatus &runtime);
// "1", "true" or "on", trimmed and in any letter case.
bool parseBoolFlag(const QByteArray &value);

} // namespace vrx
