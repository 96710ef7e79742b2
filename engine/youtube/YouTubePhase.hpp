#pragma once

#include <QtGlobal>

namespace vrx {

// Where a target's YouTube start stands, with the stored numbers; the docks word each in their own way.
enum class YouTubePhase : qint32 {
	None = 0,               // not a YouTube target
	CheckingBeforeRtmp = 1, // finding and confirming the broadcast before any video is sent
	CheckingAfterRtmp = 2,  // RTMP connected: finding the broadcast YouTube receives the video on
	WaitingForSignal = 3,   // YouTube does not see the video on the broadcast's stream yet
	Preparing = 4,          // no step of the engine sets it
	Testing = 5,            // the monitor stream is tested
	SwitchingToLive = 6,
	Live = 7, // the end of the start check
	StartInStudio = 8,
	LoginFailed = 9,
	QuotaExhausted = 10,
	NoKeyMatch = 11,
	Choosing = 12, // the user is asked to choose the broadcast
	NeedsAttention = 13,
};

} // namespace vrx
