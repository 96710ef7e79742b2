#pragma once

#include <core/CanvasLayoutModel.hpp>
#include <core/OutputTarget.hpp>
#include <core/VerticalLayout.hpp>

#include <QJsonObject>
#include <QString>

namespace vrx {

// A host scene linked to a canvas scene: while the canvas follows the host, showing that host scene activates
// the linked canvas scene.
struct SceneLink {
	QString sceneName;
	// May be empty in older settings.
	QString sceneUuid;
	QString verticalSceneId;
	// A preset name from older settings files, applied when verticalSceneId is empty. Read, never written.
	QString templateId;

	bool operator==(const SceneLink &other) const = default;
};

// The JSON form of the settings file's elements. Reading is lenient and validates nothing: a missing key, or a
// value of another JSON type, gives the field's default (a number must be whole and within int32 to count as an
// int; 0 and 1 are not booleans), and unknown keys are ignored. Writing emits every key unless said otherwise.

// Fills every stored field of the record; its previous scene routes are dropped first. A route is kept only
// when its trimmed host scene name and trimmed output scene name are both non-empty; its texts are trimmed.
// The run-time status and message are left alone. A missing id gives a fresh id; an empty one stays empty.
void readTargetJson(const QJsonObject &object, OutputTarget &target);
// A default record filled by readTargetJson: its status is Stopped and its message empty.
OutputTarget targetFromJson(const QJsonObject &object);
// The plain form of the record: every key, the three secrets with their current values.
QJsonObject targetToJson(const OutputTarget &target);
// The form the settings file holds: the secrets are written as empty strings, and the account name, the three
// credential references, the OAuth client id and the two encoder ids are left out when empty. The references are
// written as the record holds them: the settings store first stores each non-empty secret and puts its
// reference into the record. Incomplete routes are left out of both forms; the others are written trimmed.
QJsonObject targetToSettingsJson(const OutputTarget &target);

// Not normalised: the caller decides how (the settings load prunes the vertical working layout and normalises
// the horizontal one). The default size applies to a missing or non-int width or height; an item without a
// rectangle covers the canvas size as read.
VerticalLayout layoutFromJson(const QJsonObject &object, int defaultWidth, int defaultHeight);
QJsonObject layoutToJson(const VerticalLayout &layout);

// The scene's layout is read with layoutFromJson and then normalised with the same defaults.
VerticalScene sceneFromJson(const QJsonObject &object, int defaultWidth, int defaultHeight);
QJsonObject sceneToJson(const VerticalScene &scene);

SceneLink sceneLinkFromJson(const QJsonObject &object);
// Writes "sceneName", "sceneUuid" and "verticalSceneId"; the legacy preset name is dropped.
QJsonObject sceneLinkToJson(const SceneLink &link);

} // namespace vrx
