#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vrx {

// One installation of the comment viewer, the maker's local chat application. Plain record.
struct CommentViewerInstallation {
	QString directory; // as tried; a folder named by VRX_COMMENT_VIEWER_DIR is canonical
	QUrl baseUrl;      // the loopback address its runtime profile listens on
	bool alternateProfile = false;
};

// Nothing is cached: every call reads the environment and the disk again, so an installation added or removed while
// the host runs counts at the next call. The environment's folder comes first, then the per-user folders.
std::optional<CommentViewerInstallation> findCommentViewerInstallation();
std::optional<CommentViewerInstallation> locateCommentViewerDirectory(const QString &envDir,
								      const QString &localAppData);
// acceptAnyProfile false: only an installation running the alternate profile counts.
std::optional<CommentViewerInstallation> readCommentViewerDirectory(const QString &directory, bool acceptAnyProfile);
// The start scripts and the package file: a genuine installation.
bool isCommentViewerDirectory(const QString &directory);
// Whether the runtime profile selects the alternate instance; nothing when the profile is rejected. A folder
// without a profile file runs the standard one.
std::optional<bool> readCommentViewerRuntimeProfile(const QString &directory);

bool isCommentViewerInstalled();
// The installation's address, or the standard one when none is found.
QUrl commentViewerBaseUrl();
QUrl commentViewerPageUrl();
// The viewer's integration interface below a base address.
QUrl commentViewerIntegrationUrl(const QUrl &baseUrl);

// Start one of the installation's scripts detached through the system's script host; the module never watches or
// stops the process. False, with a warning in the log, when nothing was started.
bool launchCommentViewerScript(const QString &scriptName);
bool launchCommentViewer();
bool launchCommentViewerServer();

} // namespace vrx
