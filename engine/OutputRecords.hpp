#pragma once

#include <core/Clock.hpp>
#include <core/OutputTarget.hpp>
#include <engine/youtube/YouTubePhase.hpp>
#include <platform/Canvas.hpp>

#include <obs.hpp>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace vrx {

// The encoder parameters of one encoder group; a target's own settings are applied on top of them.
struct EncoderGroupSettings {
	qint32 group = qint32(EncoderGroup::Horizontal);
	qint32 width = 1920;
	qint32 height = 1080;
	qint32 fpsNumerator = 60;
	qint32 fpsDenominator = 1;
	qint32 videoBitrateKbps = 6000;
	qint32 audioBitrateKbps = 160;
	qint32 keyframeSeconds = 2;
	QString videoEncoderId;
	QString audioEncoderId;

	bool operator==(const EncoderGroupSettings &other) const = default;
};

// The starting block of each group: the main output and the horizontal canvas at 1920 x 1080, the vertical
// canvas at 1080 x 1920.
EncoderGroupSettings defaultEncoderGroupSettings(EncoderGroup group);

// What a target's output is doing, as its signals tell.
enum class OutputState : qint32 {
	Idle = 0,
	Connecting = 1,
	Sending = 2, // RTMP sending or connected
	Active = 3,
	Reconnecting = 4,
	Stopping = 5,
	Failed = 6,
};

// The libobs signals of an output that the manager follows, in the order it connects them.
enum class OutputSignal : qint32 {
	Starting = 0,
	Start = 1,
	Activate = 2,
	Reconnect = 3,
	ReconnectSuccess = 4,
	Stopping = 5,
	Deactivate = 6,
	Stop = 7,
};
// The name libobs raises it under ("starting", "reconnect_success", ...).
const char *outputSignalName(OutputSignal signal);

// The run-time view of one target, handed to the docks by value. It outlives the target's outputs.
struct TargetRuntimeStatus {
	QString targetId;
	quint64 session = 0; // the output session this status belongs to; 0 = none
	OutputState outputState = OutputState::Idle;
	YouTubePhase phase = YouTubePhase::CheckingBeforeRtmp; // None for targets without YouTube work
	qint64 outputStartedAtMs = 0;
	qint64 updatedAtMs = 0;
	quint64 totalBytes = 0;
	qint32 totalFrames = 0;
	qint32 droppedFrames = 0;
	float congestion = 0;
	qint32 reconnectSeconds = 0;
	QString youtubeBroadcastId;
	QString stateText;
	QString phaseText;
	QString lastMessage;
	QString detail;

	bool operator==(const TargetRuntimeStatus &other) const = default;
};

// A session that owns an output whose state is neither idle nor failed.
bool isRunningStatus(const TargetRuntimeStatus &status);
// Connecting or stopping.
bool isInTransitionStatus(const TargetRuntimeStatus &status);
// Connecting, sending, active or reconnecting.
bool isStartingOrLiveStatus(const TargetRuntimeStatus &status);

// What a target's live output reports; all zero without an output.
struct OutputStatistics {
	bool active = false;
	qint64 uptimeMs = 0;
	quint64 totalBytes = 0;
	quint32 totalFrames = 0;
	quint32 droppedFrames = 0;
	float congestion = 0;
};

// One output session of a target, from its start (or a YouTube preflight) until its output is released. Owned
// by the manager; used on the user-interface thread only.
//
// Member order is release order in reverse: the signal connections go first, then the output (which uses the
// encoders without holding them), then the service and the target's own encoders.
struct OutputRuntime {
	quint64 session = 0;
	QString targetId;
	// Encoders of a target that does not share them; empty with shared encoders.
	OBSEncoderAutoRelease ownVideoEncoder;
	OBSEncoderAutoRelease ownAudioEncoder;
	OBSServiceAutoRelease service;
	OBSOutputAutoRelease output;
	std::vector<OBSSignal> outputSignals;
	qint64 startedAtMs = 0;
	QString encoderKey; // key of the shared encoder set in use; empty with own encoders
	// The stream key the YouTube start chose for this session; the target's own when empty.
	QString streamKeyOverride;
	// When RTMP last connected: the YouTube start check counts its limits from here.
	qint64 rtmpConnectedAtMs = 0;
	bool stopRequested = false;
	qint32 releaseWaits = 0;
	// A one-second release check is armed; a second stop path joins it instead of arming another.
	bool releaseCheckArmed = false;
	// The output's "stop" was handled; libobs may raise it again when the output is released.
	bool stopHandled = false;
	// Started, and neither "start" nor "stop" has come back: the output is still connecting. libobs cannot
	// stop such an output, and forcing or releasing it blocks the caller until the attempt ends.
	bool connecting = false;
	// A stop asked for while connecting, issued once the connection is up.
	bool stopDeferred = false;
	// Between the host's "reconnect" and its "reconnect_success": each new attempt connects like a start, and
	// stopping the output then waits for the attempt as forcing it does. Also set while a replacement output
	// connects, whose "start" then counts as the reconnection's success.
	bool reconnecting = false;
	// The output watch's view, in the watch clock's time: when it last looked, the sent bytes it saw and when they
	// last moved, and when the last "reconnect" came with the delay it announced.
	qint64 watchedAtMs = 0;
	quint64 watchedBytes = 0;
	qint64 bytesMovedAtMs = 0;
	qint64 reconnectAnnouncedAtMs = 0;
	qint32 reconnectDelaySeconds = 0;
	// The output was made with encoders that were not running yet, and the host has not reconnected it since:
	// until it sends, the watch allows the encoders' first packets the longer limit.
	bool firstPacketsPending = false;
	// Outputs replaced since the target last sent anything, counted against its reconnect retries.
	qint32 outputReplacements = 0;
	// The last replacement could not connect: the runtime has no output, and the next one is due after the
	// target's reconnect delay.
	bool replacementDue = false;
};

// What an output uses until libobs lets go of it, taken from its runtime to be released elsewhere. The encoders
// are references of their own, also when the output shares them: the shared set may go before the output does.
//
// Member order is release order in reverse, as in OutputRuntime.
struct OutputReferences {
	OBSEncoderAutoRelease videoEncoder;
	OBSEncoderAutoRelease audioEncoder;
	OBSServiceAutoRelease service;
	OBSOutputAutoRelease output;
};

// One pair of encoders shared by every target with the same encoder key. The manager's table holds the only
// references; outputs use the encoders without holding them, so the set outlives every output it feeds.
struct SharedEncoderSet {
	QString key;
	OBSEncoderAutoRelease video;
	OBSEncoderAutoRelease audio;
	qint32 refs = 1;
};

} // namespace vrx
