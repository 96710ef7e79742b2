/*
 * Marks and recognises the module's vertical canvas through a key and value stored in the private
 * settings of its program scene's source, and tells whether the host profile's multitrack stream
 * names a canvas as its extra track. isOwnedVerticalCanvas reads the mark and, for an unmarked
 * canvas with the old name, writes it, so later checks find that canvas by the mark alone.
 */
#include "CanvasOwnership.hpp"

#include <core/Log.hpp>

#include <util/config-file.h>

namespace vrx {

namespace {

constexpr char kOwnerKey[] = "vrx_vertical_canvas_owner";
constexpr char kOwnerValue[] = "obs-vrx-ruzerevorov";
const QString kVerticalCanvasName = QStringLiteral("VRX Vertical");
const QString kVerticalProgramName = QStringLiteral("VRX Vertical Program");

} // namespace

bool hasVerticalCanvasOwnerMarker(obs_scene_t *scene)
{
	obs_source_t *source = scene ? obs_scene_get_source(scene) : nullptr;
	if (!source) {
		return false;
	}
	OBSDataAutoRelease settings = obs_source_get_private_settings(source);
	// Anything other than the exact stored value, a missing key included, counts as unmarked.
	return settings && qstrcmp(obs_data_get_string(settings, kOwnerKey), kOwnerValue) == 0;
}

void setVerticalCanvasOwnerMarker(obs_source_t *source)
{
	if (!source) {
		return;
	}
	OBSDataAutoRelease settings = obs_source_get_private_settings(source);
	if (settings) {
		obs_data_set_string(settings, kOwnerKey, kOwnerValue);
	}
}

bool isOwnedVerticalCanvas(canvas::Canvas *canvas)
{
	if (!canvas || canvas::isRemoved(canvas)) {
		return false;
	}
	// Without a scene of this name a canvas is never the module's, whatever its name.
	const OBSSceneAutoRelease scene = canvas::acquireScene(canvas, kVerticalProgramName);
	if (!scene) {
		return false;
	}
	if (hasVerticalCanvasOwnerMarker(scene)) {
		return true;
	}
	// The mark is checked before the name, so a marked canvas that was renamed still counts.
	if (canvas::name(canvas) != kVerticalCanvasName) {
		return false;
	}
	setVerticalCanvasOwnerMarker(obs_scene_get_source(scene));
	logInfo(QStringLiteral("Migrated the legacy VRX Vertical canvas ownership marker."));
	return true;
}

bool isHostMultitrackExtraCanvas(const canvas::Canvas *canvas, config_data *profileConfig)
{
	if (!canvas || canvas::isRemoved(canvas) || !profileConfig) {
		return false;
	}
	const QString extra = QString::fromUtf8(config_get_string(profileConfig, "Stream1", "MultitrackExtraCanvas"));
	const QString uuid = canvas::uuid(canvas);
	// Both strings must be non-empty, so an unset profile entry never matches a canvas without a
	// uuid.
	return !extra.isEmpty() && !uuid.isEmpty() && extra.compare(uuid, Qt::CaseInsensitive) == 0;
}

} // namespace vrx
