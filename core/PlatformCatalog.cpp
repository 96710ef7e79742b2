/*
 * Carries the built-in platform catalog as JSON text and turns it into a PlatformCatalog. Each
 * usable row passes through platformPresetFromJson, which trims texts and falls back to fixed
 * bitrates. loadPlatformCatalog is the only writer of the catalog's list, being its friend, and it
 * keeps the list non-empty. findPlatformPreset resolves a platform id, falling back first to the
 * "custom" row and then to the last row.
 */
#include "PlatformCatalog.hpp"

#include <QJsonArray>
#include <QJsonDocument>

namespace vrx {

namespace {

// A raw string literal, so the JSON needs no escaping. Its "custom" row is what findPlatformPreset
// returns for unknown ids.
constexpr char kCatalogJson[] = R"json({
  "schemaVersion": 1,
  "platforms": [
    {
      "id": "twitch",
      "name": "Twitch",
      "defaultServer": "rtmp://live.twitch.tv/app",
      "helpUrl": "https://help.twitch.tv/",
      "recommendedOutput": "vrx-horizontal",
      "horizontalBitrateKbps": 6000,
      "verticalBitrateKbps": 4500,
      "note": "Use VRX Horizontal unless you are intentionally producing a mobile-only layout.",
      "verticalCommon": false
    },
    {
      "id": "youtube",
      "name": "YouTube",
      "defaultServer": "rtmp://a.rtmp.youtube.com/live2",
      "helpUrl": "https://support.google.com/youtube/",
      "recommendedOutput": "vrx-horizontal",
      "horizontalBitrateKbps": 9000,
      "verticalBitrateKbps": 6000,
      "note": "YouTube works well for both horizontal and vertical outputs.",
      "verticalCommon": false
    },
    {
      "id": "kick",
      "name": "Kick",
      "defaultServer": "rtmps://fa723fc1b171.global-contribute.live-video.net/app",
      "helpUrl": "https://help.kick.com/",
      "recommendedOutput": "vrx-horizontal",
      "horizontalBitrateKbps": 6000,
      "verticalBitrateKbps": 4500,
      "note": "Kick ingest commonly uses RTMPS.",
      "verticalCommon": false
    },
    {
      "id": "custom",
      "name": "Manual RTMP",
      "defaultServer": "",
      "helpUrl": "",
      "recommendedOutput": "vrx-horizontal",
      "horizontalBitrateKbps": 6000,
      "verticalBitrateKbps": 4500,
      "note": "Paste the RTMP URL and stream key issued by the streaming service.",
      "verticalCommon": false
    }
  ]
})json";

QString trimmedString(const QJsonObject &object, const char *key)
{
	// A missing or non-string value gives empty text, as does one made only of whitespace. Such a
	// value for id or name gets its row rejected by the loader.
	return object.value(QLatin1StringView(key)).toString().trimmed();
}

} // namespace

QByteArray builtInPlatformCatalogJson()
{
	// Copies the text up to its terminating NUL.
	return QByteArray(kCatalogJson);
}

PlatformPreset platformPresetFromJson(const QJsonObject &object)
{
	PlatformPreset preset;
	preset.id = trimmedString(object, "id");
	preset.name = trimmedString(object, "name");
	preset.defaultServer = trimmedString(object, "defaultServer");
	preset.helpUrl = trimmedString(object, "helpUrl");
	preset.recommendedOutput = trimmedString(object, "recommendedOutput");
	// A missing key, a non-number or a number with a fraction gives the default. For example,
	// 6000.5 reads as 6000 only because 6000 is the default. The defaults match PlatformPreset's
	// member defaults.
	preset.horizontalBitrateKbps = object.value(QLatin1StringView("horizontalBitrateKbps")).toInt(6000);
	preset.verticalBitrateKbps = object.value(QLatin1StringView("verticalBitrateKbps")).toInt(4500);
	preset.note = trimmedString(object, "note");
	// Any value that is not a JSON boolean reads as false.
	preset.verticalCommon = object.value(QLatin1StringView("verticalCommon")).toBool(false);
	return preset;
}

PlatformPreset customPlatformPreset()
{
	// Used when no usable row is left. It has no server or help address, and its bitrates stay at
	// the struct defaults of 6000 and 4500.
	PlatformPreset preset;
	preset.id = QStringLiteral("custom");
	preset.name = QStringLiteral("Custom RTMP");
	preset.recommendedOutput = QStringLiteral("vrx-horizontal");
	preset.note = QStringLiteral("Paste the RTMP server URL from the platform.");
	return preset;
}

void loadPlatformCatalog(PlatformCatalog &catalog, const QByteArray &catalogJson)
{
	// Cleared first, so a reload replaces the list rather than appending to it.
	catalog.platforms_.clear();
	// Unparsable text gives an empty document and therefore an empty array, so the fallback below
	// applies.
	const QJsonArray rows =
		QJsonDocument::fromJson(catalogJson).object().value(QLatin1StringView("platforms")).toArray();
	for (const QJsonValue &row : rows) {
		if (!row.isObject()) {
			continue;
		}
		PlatformPreset preset = platformPresetFromJson(row.toObject());
		// Rows without an id or name are skipped. Duplicate ids are kept in order, and lookup
		// returns the first of them.
		if (!preset.id.isEmpty() && !preset.name.isEmpty()) {
			catalog.platforms_.append(preset);
		}
	}
	if (catalog.platforms_.isEmpty()) {
		// Reached when the text is unparsable or every row was rejected.
		catalog.platforms_.append(customPlatformPreset());
	}
}

PlatformPreset findPlatformPreset(const PlatformCatalog &catalog, const QString &platformId)
{
	const QList<PlatformPreset> &platforms = catalog.platforms();
	// The first pass looks for an exact, case-sensitive match. With the built-in catalog, "twitch"
	// finds its own row, while "Twitch" falls through to the "custom" row.
	for (const PlatformPreset &preset : platforms) {
		if (preset.id == platformId) {
			return preset;
		}
	}
	// The second pass runs only when no id matched. A catalog loaded from text without a "custom"
	// row falls back to its last row instead.
	for (const PlatformPreset &preset : platforms) {
		if (preset.id == QLatin1StringView("custom")) {
			return preset;
		}
	}
	// A catalog is only empty when it was never loaded.
	return platforms.isEmpty() ? customPlatformPreset() : platforms.last();
}

} // namespace vrx
