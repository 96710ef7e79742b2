#pragma once

#include <core/OutputTarget.hpp>

#include <QString>

namespace vrx {

// TikTok's legacy shared push host: its generic "/live" address no longer accepts streams.
inline constexpr char kTikTokLegacyPushHost[] = "push.tiktokcdn.com";

// Whether the target can be streamed as configured. On failure the message (when given) receives the first
// failing rule as one English sentence, which callers show or log unchanged; on success it is cleared.
bool validateTarget(const OutputTarget &target, QString *message, bool requireEnabled);

} // namespace vrx
