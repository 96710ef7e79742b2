#pragma once

#include <core/OutputTarget.hpp>

#include <QString>

namespace vrx {

// TikTok's legacy shared push host: its generic "/live" address no longer accepts streams.
inline constexpr char kTikTokLegacyPushHost[] = "push.tiktokcdn.com";

// The ranges a target's numbers must lie in. Editors offer exactly these, so that any value they show can be saved.
inline constexpr qint32 kMaxReconnectRetries = 1000; // checked only while reconnecting is on
inline constexpr qint32 kMinReconnectDelaySeconds = 1;
inline constexpr qint32 kMaxReconnectDelaySeconds = 3600;
inline constexpr qint32 kMaxVideoBitrateKbps = 200000; // 0 is the encoder's default
inline constexpr qint32 kMaxAudioBitrateKbps = 2048;   // 0 is the encoder's default
inline constexpr qint32 kMaxKeyframeSeconds = 20;      // 0 is the encoder's default

// Whether the target can be streamed as configured. On failure the message (when given) receives the first
// failing rule as one English sentence, which callers show or log unchanged; on success it is cleared.
bool validateTarget(const OutputTarget &target, QString *message, bool requireEnabled);

} // namespace vrx
