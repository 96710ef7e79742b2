/*
 * Loads the service logos and the gear image on first use and hands out references to the cached
 * pixmaps. Every lookup goes through dataFilePath, which uses the data folder when one is set and
 * otherwise asks the host for the module's file. An empty optional slot means the file was not
 * tried yet; a slot holding a null pixmap means it was tried and failed.
 */
#include "PlatformLogos.hpp"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <optional>

namespace vrx {

namespace {

struct LogoSource {
	obs_module_t *module = nullptr;
	QString folder;
};

LogoSource &logoSource()
{
	static LogoSource source;
	return source;
}

struct LogoCache {
	std::optional<QPixmap> youtube;
	std::optional<QPixmap> twitch;
	std::optional<QPixmap> tiktok;
	std::optional<QPixmap> kick;
	std::optional<QPixmap> settingsButton;
};

LogoCache &logoCache()
{
	static LogoCache cache;
	return cache;
}

// Empty when the file is not there.
QString dataFilePath(const char *relativePath)
{
	const LogoSource &source = logoSource();
	if (!source.folder.isEmpty()) {
		const QString path = QDir(source.folder).filePath(QString::fromUtf8(relativePath));
		return QFileInfo::exists(path) ? path : QString();
	}
	if (!source.module) {
		return QString();
	}
	// The host's string is freed once it is converted; a null result gives an empty path.
	char *found = obs_find_module_file(source.module, relativePath);
	const QString path = QString::fromUtf8(found);
	bfree(found);
	return path;
}

const QPixmap &cachedPixmap(std::optional<QPixmap> &slot, const char *relativePath)
{
	if (!slot) {
		const QString path = dataFilePath(relativePath);
		slot = path.isEmpty() ? QPixmap() : QPixmap(path);
	}
	return *slot;
}

} // namespace

const QPixmap &youtubeIconPixmap()
{
	return cachedPixmap(logoCache().youtube, "ui/youtube-icons-2x.png");
}

const QPixmap &twitchIconPixmap()
{
	return cachedPixmap(logoCache().twitch, "ui/twitch-glitch-purple.png");
}

const QPixmap &tiktokIconPixmap()
{
	return cachedPixmap(logoCache().tiktok, "ui/tiktok-personal.png");
}

const QPixmap &settingsButtonPixmap()
{
	return cachedPixmap(logoCache().settingsButton, "ui/settings-button.png");
}

const QPixmap &kickBadgePixmap()
{
	std::optional<QPixmap> &slot = logoCache().kick;
	if (!slot) {
		// Filled before the lookup, so a missing or unreadable file still counts as tried.
		slot = QPixmap();
		const QString path = dataFilePath("ui/kick-icon-green.png");
		if (!path.isEmpty()) {
			QImageReader reader(path);
			const QSize size = reader.size();
			if (size.isValid()) {
				// Fits 48 x 48 and keeps the ratio, so a 200 x 100 logo is read as 48 x 24.
				reader.setScaledSize(size.scaled(48, 48, Qt::KeepAspectRatio));
			}
			slot = QPixmap::fromImage(reader.read());
		}
	}
	return *slot;
}

void setLogoModule(obs_module_t *module)
{
	logoSource() = {module, QString()};
}

void setLogoDataFolder(const QString &folder)
{
	logoSource() = {nullptr, folder};
}

void releasePlatformLogos()
{
	// Every slot becomes an empty optional again, so each getter reloads its file on its next
	// call.
	logoCache() = LogoCache();
}

} // namespace vrx
