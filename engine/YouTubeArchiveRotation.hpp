#pragma once

#include <QtGlobal>

namespace vrx {

// 690 minutes: YouTube keeps an archive of at most 12 hours, so a new broadcast starts well before that.
inline constexpr qint64 kDefaultArchiveRotationIntervalMs = 41400000;

// The archive rotation interval. VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES (1 to 690, read as Qt reads integer
// environment values) shortens it for trying rotation out; anything else gives the default. Read on every call.
qint64 youtubeArchiveRotationIntervalMs();

} // namespace vrx
