#pragma once

#include <obs-module.h>

#include <QPixmap>
#include <QString>

namespace vrx {

// The service logos the badges draw and the main dock's gear, from the module's data folder. Each is loaded on first use and kept until
// releasePlatformLogos; a file that is missing or unreadable stays a null pixmap, and nothing retries.
// User-interface thread only.
const QPixmap &youtubeIconPixmap();
const QPixmap &twitchIconPixmap();
const QPixmap &tiktokIconPixmap();
// Read at no more than 48 x 48.
const QPixmap &kickBadgePixmap();
// The main dock's menu button.
const QPixmap &settingsButtonPixmap();

// Where the logos are looked up: the module's own data files (the shell passes the handle the host gave it), or,
// where no host loads the module (tests), a folder laid out as the module's data folder. Either one replaces
// the other; both apply to logos not loaded yet.
void setLogoModule(obs_module_t *module);
void setLogoDataFolder(const QString &folder);
// Drops the loaded logos; the next use loads them again. Called when the module unloads.
void releasePlatformLogos();

} // namespace vrx
