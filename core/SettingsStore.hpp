#pragma once

#include <core/CanvasLayoutModel.hpp>
#include <core/OutputTarget.hpp>
#include <core/SettingsCodec.hpp>
#include <core/VerticalLayout.hpp>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <functional>

namespace vrx {

inline constexpr qint32 kHorizontalCanvasWidth = 1920;
inline constexpr qint32 kHorizontalCanvasHeight = 1080;

// Everything the settings file holds: the stream targets and, for each of the two canvases, its working layout,
// its scenes, its active scene, whether it follows the host's scene and its scene links.
struct RuzerevorovSettings {
	QList<OutputTarget> targets;
	VerticalLayout verticalLayout;
	QList<VerticalScene> verticalScenes;
	QString activeVerticalSceneId;
	bool followObsScene = false;
	QList<SceneLink> sceneLinks;
	VerticalLayout horizontalLayout = [] {
		VerticalLayout layout;
		layout.width = kHorizontalCanvasWidth;
		layout.height = kHorizontalCanvasHeight;
		return layout;
	}();
	QList<VerticalScene> horizontalScenes;
	QString activeHorizontalSceneId;
	bool horizontalFollowObsScene = false;
	QList<SceneLink> horizontalSceneLinks;

	bool operator==(const RuzerevorovSettings &other) const = default;
};

// Where the host keeps the module's files. Asked again for every path, since the host's current profile can
// change; a missing function, like an empty answer, means the host gives none. Host functions must not be
// called without a running host, which is why the store does not call them itself.
struct SettingsHostPaths {
	// The current profile's folder.
	std::function<QString()> profileFolder;
	// The path of "settings.json" in the module's configuration folder.
	std::function<QString()> moduleConfigPath;
};

// The one settings file of a host profile. Loading checks the JSON type of every field before decoding anything
// and moves a file that fails aside under a time-stamped name, so that a damaged or foreign file is neither
// misread nor overwritten; a file that cannot be read, or that a newer version wrote, disables saving instead.
// Saving keeps a copy of the previous file (".bak"), replaces the file atomically and moves the targets' secrets
// into the credential store as one unit with it. When the previous file still holds plain secrets, as older
// versions wrote them, its copy holds the references they are now stored under instead.
//
// Used on the user-interface thread only; loads and saves block it for the file and credential operations.
class SettingsStore {
public:
	using Clock = std::function<QDateTime()>;

	// An empty (or blank) override means the host's location. The clock, UTC, stamps the names of preserved
	// invalid files; by default the system's.
	explicit SettingsStore(const QString &pathOverride = QString(), SettingsHostPaths hostPaths = {},
			       Clock clock = {});

	// With native separators: the override; else "vrx-ruzerevorov.json" in the current profile's folder;
	// else the module configuration path. Empty when the host gives neither, and then nothing is read or
	// written: a file relative to the working folder would not be found by a later run.
	QString filePath() const;

	// Never fails outright: every problem gives an empty document and leaves its message in lastWarning().
	// A missing file is no problem (the first save creates it).
	RuzerevorovSettings load();
	// The message the last load left for the user; empty when there is none.
	QString lastWarning() const { return lastWarning_; }
	// Set by a load whose file must not be overwritten, or that found no location; every save fails until
	// the next load.
	bool savingDisabled() const { return savingDisabled_; }

	// True when the file was replaced and every secret stored. On failure the previous file stays as it was
	// and this save's credential writes are undone. The document is not changed: its secrets stay in memory
	// and its references as they were (assignSecretCredentialRefs tells which references the file records).
	// Logs nothing; the caller reports the error.
	bool save(const RuzerevorovSettings &document, QString *error = nullptr);

private:
	RuzerevorovSettings preserveInvalidFile(const QString &path, const QString &reason);
	void disableSaving(const QString &message);

	QString pathOverride_;
	SettingsHostPaths hostPaths_;
	Clock clock_;
	QString lastWarning_;
	bool savingDisabled_ = false;
};

// Gives every non-empty secret of the targets the reference it is stored under: the one the target holds when
// that is the module's own and no other secret of the document holds it; otherwise the target's standard
// reference (or, when even that one is held elsewhere, the first of its numbered variants "<standard>/2", "/3"
// ... that is free). A save never reads or writes another program's credential, nor one that another target
// reads. References of empty secrets stay as they are. The save applies this to its copy of the targets; a
// caller that keeps its records in step with the file applies it to its own copy before saving.
void assignSecretCredentialRefs(QList<OutputTarget> &targets);

// MARK: - Type checks of the load

// The first type problem of a layout object (the texts say "vertical layout" for the horizontal one too); empty
// when there is none. Keys are tested only when present.
QString validateLayoutJson(const QJsonObject &layout);

// True when one of the keys is present with another type (null included); an absent key passes.
bool hasFieldOfWrongType(const QJsonObject &object, QJsonValue::Type type, const QList<QLatin1StringView> &keys);
// True when one of the keys is present and is not a finite number with a whole value.
bool hasNonIntegerField(const QJsonObject &object, const QList<QLatin1StringView> &keys);
// True when an element of the array is not an object.
bool containsNonObject(const QJsonArray &array);

} // namespace vrx
