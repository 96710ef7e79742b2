#include "CommentViewerLocator.hpp"
#include "RegularFile.hpp"

#include <core/Log.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace vrx {

namespace {

const QString kStartScript = QStringLiteral("start-hidden.vbs");
const QString kServerScript = QStringLiteral("start-server-hidden.vbs");
constexpr qint64 kPackageMaxBytes = 65536;
constexpr qint64 kProfileMaxBytes = 16384;
constexpr int kVersionMaxLength = 128;
constexpr int kStandardPort = 17321;
constexpr int kAlternatePort = 17325;

QUrl loopbackBase(int port)
{
	return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// The profiles the viewer's editions run with. The alternate instance is the one that listens on its own port.
struct RuntimeProfile {
	const char *instance;
	const char *edition;
	int port;
	bool alternate;
};
constexpr RuntimeProfile kRuntimeProfiles[] = {
	{"standard", "standard", kStandardPort, false},
	{"youtube", "youtube", kStandardPort, false},
	{"twitch", "standard", kAlternatePort, true},
};

// The whole file as a JSON object, read only when it is a regular file within the limit. Opening a FIFO or a
// device would wait for a writer on the user-interface thread, which runs this at load and at every probe; the
// file is therefore checked as opened, not before, where a swap in between could still make the open wait.
std::optional<QJsonObject> readJsonObject(const QString &path, qint64 maxBytes)
{
	QFile file;
	if (!openRegularFile(file, path) || file.size() < 1 || file.size() > maxBytes) {
		return std::nullopt;
	}
	// One byte more than allowed tells a file that grew since its size was taken.
	const QByteArray content = file.read(maxBytes + 1);
	if (content.size() > maxBytes) {
		return std::nullopt;
	}
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(content, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject()) {
		return std::nullopt;
	}
	return document.object();
}

// The script's canonical path when it is a readable file that really lies inside the folder; a link out of the
// folder would let anyone who can write a link make the module run a script of their choice.
QString scriptInside(const QString &directory, const QString &scriptName)
{
	const QString folder = QFileInfo(directory).canonicalFilePath();
	const QFileInfo script(QDir(directory).filePath(scriptName));
	const QString path = script.canonicalFilePath();
	if (folder.isEmpty() || path.isEmpty() || !path.startsWith(folder + QLatin1Char('/')) || !script.isFile() ||
	    !script.isReadable()) {
		return QString();
	}
	return path;
}

} // namespace

std::optional<CommentViewerInstallation> findCommentViewerInstallation()
{
	return locateCommentViewerDirectory(qEnvironmentVariable("VRX_COMMENT_VIEWER_DIR").trimmed(),
					    qEnvironmentVariable("LOCALAPPDATA").trimmed());
}

std::optional<CommentViewerInstallation> locateCommentViewerDirectory(const QString &envDir,
								      const QString &localAppData)
{
	// Only an absolute folder counts: a relative one would depend on the host's working folder.
	const QString named = envDir.trimmed();
	if (!named.isEmpty() && QDir::isAbsolutePath(named)) {
		const QString canonical = QFileInfo(named).canonicalFilePath();
		if (!canonical.isEmpty()) {
			if (auto installation = readCommentViewerDirectory(canonical, true)) {
				return installation;
			}
		}
	}
	const QString base = localAppData.trimmed();
	if (base.isEmpty()) {
		return std::nullopt;
	}
	const QDir folder(base);
	if (auto installation = readCommentViewerDirectory(folder.filePath(QStringLiteral("VRXCommentViewer")), true)) {
		return installation;
	}
	return readCommentViewerDirectory(folder.filePath(QStringLiteral("VRXTwitchCommentViewer")), false);
}

std::optional<CommentViewerInstallation> readCommentViewerDirectory(const QString &directory, bool acceptAnyProfile)
{
	if (!isCommentViewerDirectory(directory)) {
		return std::nullopt;
	}
	const std::optional<bool> alternate = readCommentViewerRuntimeProfile(directory);
	if (!alternate || (!acceptAnyProfile && !*alternate)) {
		return std::nullopt;
	}
	return CommentViewerInstallation{directory, loopbackBase(*alternate ? kAlternatePort : kStandardPort),
					 *alternate};
}

bool isCommentViewerDirectory(const QString &directory)
{
	if (directory.trimmed().isEmpty() || !QFileInfo(directory).isDir()) {
		return false;
	}
	if (scriptInside(directory, kStartScript).isEmpty() || scriptInside(directory, kServerScript).isEmpty()) {
		return false;
	}
	const std::optional<QJsonObject> package =
		readJsonObject(QDir(directory).filePath(QStringLiteral("package.json")), kPackageMaxBytes);
	if (!package || package->value(QStringLiteral("name")).toString() != QStringLiteral("vrx-comment-viewer")) {
		return false;
	}
	const QString version = package->value(QStringLiteral("version")).toString().trimmed();
	return !version.isEmpty() && version.size() <= kVersionMaxLength;
}

std::optional<bool> readCommentViewerRuntimeProfile(const QString &directory)
{
	const QString path = QDir(directory).filePath(QStringLiteral("runtime-profile.json"));
	if (!QFileInfo::exists(path)) {
		return false;
	}
	const std::optional<QJsonObject> profile = readJsonObject(path, kProfileMaxBytes);
	if (!profile || profile->value(QStringLiteral("schemaVersion")).toInt() != 1) {
		return std::nullopt;
	}
	const QString instance = profile->value(QStringLiteral("instance")).toString();
	const QString edition = profile->value(QStringLiteral("edition")).toString();
	const int port = profile->value(QStringLiteral("port")).toInt();
	for (const RuntimeProfile &known : kRuntimeProfiles) {
		if (instance == QLatin1String(known.instance) && edition == QLatin1String(known.edition) &&
		    port == known.port) {
			return known.alternate;
		}
	}
	return std::nullopt;
}

bool isCommentViewerInstalled()
{
	return findCommentViewerInstallation().has_value();
}

QUrl commentViewerBaseUrl()
{
	const std::optional<CommentViewerInstallation> installation = findCommentViewerInstallation();
	return installation ? installation->baseUrl : loopbackBase(kStandardPort);
}

QUrl commentViewerPageUrl()
{
	return commentViewerBaseUrl().resolved(QUrl(QStringLiteral("/viewer")));
}

QUrl commentViewerIntegrationUrl(const QUrl &baseUrl)
{
	return baseUrl.resolved(QUrl(QStringLiteral("/api/integrations/obs/v1")));
}

bool launchCommentViewerScript(const QString &scriptName)
{
	const std::optional<CommentViewerInstallation> installation = findCommentViewerInstallation();
	if (!installation) {
		logWarning(QStringLiteral("VRX Comment Viewer directory not found. Set %1.")
				   .arg(QStringLiteral("VRX_COMMENT_VIEWER_DIR")));
		return false;
	}
	const QString requested = QDir(installation->directory).filePath(scriptName);
	const QString script = scriptInside(installation->directory, scriptName);
	if (script.isEmpty()) {
		logWarning(QStringLiteral("VRX Comment Viewer script not found: %1").arg(requested));
		return false;
	}
	const QString systemRoot = qEnvironmentVariable("SystemRoot").trimmed();
	const QString scriptHost =
		systemRoot.isEmpty() ? QString() : QDir(systemRoot).filePath(QStringLiteral("System32/wscript.exe"));
	if (scriptHost.isEmpty() || !QFileInfo(scriptHost).isFile()) {
		logWarning(QStringLiteral("Windows Script Host was not found; VRX Comment Viewer was not launched."));
		return false;
	}
	const bool started = QProcess::startDetached(QDir::toNativeSeparators(scriptHost),
						     {QDir::toNativeSeparators(script)}, installation->directory);
	if (!started) {
		logWarning(QStringLiteral("Failed to launch VRX Comment Viewer script: %1").arg(script));
	}
	return started;
}

bool launchCommentViewer()
{
	return launchCommentViewerScript(kStartScript);
}

bool launchCommentViewerServer()
{
	return launchCommentViewerScript(kServerScript);
}

} // namespace vrx
