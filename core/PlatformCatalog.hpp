#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vrx {

// One streaming-service preset: the hints the target editor and the docks show for a platform id.
struct PlatformPreset {
	QString id;
	QString name;
	QString defaultServer;
	QString helpUrl;
	QString recommendedOutput; // an encoder-group id
	qint32 horizontalBitrateKbps = 6000;
	qint32 verticalBitrateKbps = 4500;
	QString note;
	bool verticalCommon = false;

	bool operator==(const PlatformPreset &other) const = default;
};

// The module's fixed list of presets, in catalog order. Never empty once loaded.
class PlatformCatalog {
public:
	const QList<PlatformPreset> &platforms() const { return platforms_; }

private:
	friend void loadPlatformCatalog(PlatformCatalog &catalog, const QByteArray &catalogJson);
	QList<PlatformPreset> platforms_;
};

// The JSON text carried inside the module.
QByteArray builtInPlatformCatalogJson();

// Fills the catalog from a catalog text (the built-in one by default). Unusable rows are skipped; when none is
// left the fallback preset keeps the catalog non-empty.
void loadPlatformCatalog(PlatformCatalog &catalog, const QByteArray &catalogJson = builtInPlatformCatalogJson());

PlatformPreset platformPresetFromJson(const QJsonObject &object);
PlatformPreset customPlatformPreset();

// The preset with exactly this id, else the "custom" row, else the last row.
PlatformPreset findPlatformPreset(const PlatformCatalog &catalog, const QString &platformId);

} // namespace vrx
