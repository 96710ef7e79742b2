/*
 * Checks how the platform catalog is loaded from JSON and how presets are looked up by id. Each
 * test fills a fresh PlatformCatalog through loadPlatformCatalog, using the built-in text when no
 * JSON is passed or the given bytes otherwise, then reads platforms() or calls findPlatformPreset.
 * Lookup is an exact, in-order match that falls back to the catalog's "custom" row, or to the last
 * row when there is none. Input that yields no usable row collapses to the single
 * customPlatformPreset(). Single rows are read leniently by platformPresetFromJson, with defaults
 * for mistyped fields.
 */
#include <core/PlatformCatalog.hpp>

#include <QJsonDocument>
#include <QtTest>

using namespace vrx;
using namespace Qt::StringLiterals;

class PlatformCatalogTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void builtInCatalogHasFourRowsInOrder();
	void builtInRowsHoldTheirValues_data();
	void builtInRowsHoldTheirValues();
	void builtInServersCarryNoPortQueryOrKey();
	void lookupFallsBackToCustom_data();
	void lookupFallsBackToCustom();
	void unusableCatalogsFallBackToOnePreset_data();
	void unusableCatalogsFallBackToOnePreset();
	void presetFieldsReadLeniently_data();
	void presetFieldsReadLeniently();
	void firstOfDuplicateIdsWins();
	void lookupWithoutCustomRowTakesTheLast();
};

void PlatformCatalogTest::builtInCatalogHasFourRowsInOrder()
{
	PlatformCatalog catalog;
	loadPlatformCatalog(catalog);
	QStringList ids;
	for (const PlatformPreset &preset : catalog.platforms()) {
		ids << preset.id;
	}
	// The order is part of the contract: the manual row comes last, after the three named
	// services.
	QCOMPARE(ids, (QStringList{u"twitch"_s, u"youtube"_s, u"kick"_s, u"custom"_s}));
	// The schema version is read straight from the built-in bytes, so it is checked without going
	// through the catalog.
	QCOMPARE(QJsonDocument::fromJson(builtInPlatformCatalogJson()).object().value(u"schemaVersion"_s).toInt(), 1);
}

void PlatformCatalogTest::builtInRowsHoldTheirValues_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("scheme");
	QTest::addColumn<QString>("path");
	QTest::addColumn<QString>("helpPath");
	QTest::addColumn<int>("horizontal");
	QTest::addColumn<int>("vertical");
	QTest::addColumn<QString>("note");

	// helpPath is compared with the path of the help URL, and path with the path of the default
	// server; hosts are only required to be non-empty.
	QTest::newRow("twitch") << "twitch" << "Twitch" << "rtmp" << "/app" << "/" << 6000 << 4500
				<< "Use VRX Horizontal unless you are intentionally producing a mobile-only layout.";
	QTest::newRow("youtube") << "youtube" << "YouTube" << "rtmp" << "/live2" << "/youtube/" << 9000 << 6000
				 << "YouTube works well for both horizontal and vertical outputs.";
	QTest::newRow("kick") << "kick" << "Kick" << "rtmps" << "/app" << "/" << 6000 << 4500
			      << "Kick ingest commonly uses RTMPS.";
	// An empty scheme marks the manual row, which has neither a default server nor a help link.
	QTest::newRow("custom") << "custom" << "Manual RTMP" << "" << "" << "" << 6000 << 4500
				<< "Paste the RTMP URL and stream key issued by the streaming service.";
}

void PlatformCatalogTest::builtInRowsHoldTheirValues()
{
	QFETCH(QString, id);
	QFETCH(QString, name);
	QFETCH(QString, scheme);
	QFETCH(QString, path);
	QFETCH(QString, helpPath);
	QFETCH(int, horizontal);
	QFETCH(int, vertical);
	QFETCH(QString, note);

	PlatformCatalog catalog;
	loadPlatformCatalog(catalog);
	const PlatformPreset preset = findPlatformPreset(catalog, id);
	QCOMPARE(preset.id, id);
	QCOMPARE(preset.name, name);
	// Every built-in row recommends the horizontal output and leaves verticalCommon false,
	// whatever its bitrates are.
	QCOMPARE(preset.recommendedOutput, u"vrx-horizontal"_s);
	QCOMPARE(preset.horizontalBitrateKbps, horizontal);
	QCOMPARE(preset.verticalBitrateKbps, vertical);
	QCOMPARE(preset.note, note);
	QVERIFY(!preset.verticalCommon);
	// The manual row returns here, because parsing its empty server would leave nothing to
	// compare.
	if (scheme.isEmpty()) {
		QVERIFY(preset.defaultServer.isEmpty());
		QVERIFY(preset.helpUrl.isEmpty());
		return;
	}
	const QUrl server(preset.defaultServer);
	QCOMPARE(server.scheme(), scheme);
	QCOMPARE(server.path(), path);
	QVERIFY(!server.host().isEmpty());
	const QUrl help(preset.helpUrl);
	QCOMPARE(help.scheme(), u"https"_s);
	QCOMPARE(help.path(), helpPath);
}

void PlatformCatalogTest::builtInServersCarryNoPortQueryOrKey()
{
	PlatformCatalog catalog;
	loadPlatformCatalog(catalog);
	for (const PlatformPreset &preset : catalog.platforms()) {
		const QUrl server(preset.defaultServer);
		// QUrl::port() gives -1 when the URL names no port, so any explicit port fails here.
		QCOMPARE(server.port(), -1);
		QVERIFY(!server.hasQuery());
		// At most one slash allows a single path segment such as "/app", but no second segment
		// such as an appended key; the empty server of the manual row passes with no slash at all.
		QVERIFY(server.path().count(u'/') <= 1);
	}
}

void PlatformCatalogTest::lookupFallsBackToCustom_data()
{
	QTest::addColumn<QString>("id");
	// Lookup neither folds case nor trims, so "YouTube" and " youtube" miss just as an unknown or
	// empty id does.
	QTest::newRow("capital Y") << "YouTube";
	QTest::newRow("leading blank") << " youtube";
	QTest::newRow("tiktok") << "tiktok";
	QTest::newRow("empty") << "";
}

void PlatformCatalogTest::lookupFallsBackToCustom()
{
	QFETCH(QString, id);
	PlatformCatalog catalog;
	loadPlatformCatalog(catalog);
	const PlatformPreset preset = findPlatformPreset(catalog, id);
	// Each miss returns the catalog's own "custom" row, named "Manual RTMP", not the separate
	// fallback preset.
	QCOMPARE(preset.id, u"custom"_s);
	QCOMPARE(preset.name, u"Manual RTMP"_s);
}

void PlatformCatalogTest::unusableCatalogsFallBackToOnePreset_data()
{
	QTest::addColumn<QByteArray>("json");
	// A name of only spaces counts as absent, so a catalog whose rows all lack a usable name is
	// handled like an empty one.
	QTest::newRow("rows without name") << QByteArray(R"({"platforms":[{"id":"a"},{"id":"b","name":"  "}]})");
	QTest::newRow("no platforms array") << QByteArray(R"({"schemaVersion":1})");
	QTest::newRow("platforms not an array") << QByteArray(R"({"platforms":{"id":"x","name":"X"}})");
	QTest::newRow("non-object rows") << QByteArray(R"({"platforms":[1,"twitch",null,[]]})");
	QTest::newRow("not json") << QByteArray("{platforms:");
	QTest::newRow("empty text") << QByteArray();
}

void PlatformCatalogTest::unusableCatalogsFallBackToOnePreset()
{
	QFETCH(QByteArray, json);
	PlatformCatalog catalog;
	loadPlatformCatalog(catalog, json);
	// The fallback is exactly one customPlatformPreset(), which differs from the built-in manual
	// row in name and note.
	QCOMPARE(catalog.platforms(), QList<PlatformPreset>{customPlatformPreset()});
	const PlatformPreset fallback = catalog.platforms().first();
	QCOMPARE(fallback.name, u"Custom RTMP"_s);
	QCOMPARE(fallback.note, u"Paste the RTMP server URL from the platform."_s);
	QCOMPARE(fallback.recommendedOutput, u"vrx-horizontal"_s);
	// With a single row, any id, even a built-in one such as "twitch", resolves to that row.
	QCOMPARE(findPlatformPreset(catalog, u"twitch"_s), fallback);
}

void PlatformCatalogTest::presetFieldsReadLeniently_data()
{
	QTest::addColumn<QByteArray>("row");
	QTest::addColumn<QString>("id");
	QTest::addColumn<int>("horizontal");
	QTest::addColumn<int>("vertical");
	QTest::addColumn<bool>("verticalCommon");

	// Bitrates are taken only from whole JSON numbers that fit in int32; fractional, string,
	// missing or oversized values keep the defaults of 6000 and 4500.
	QTest::newRow("fractional bitrate")
		<< QByteArray(R"({"id":"a","horizontalBitrateKbps":6000.5})") << "a" << 6000 << 4500 << false;
	QTest::newRow("string bitrate") << QByteArray(R"({"id":"a","horizontalBitrateKbps":"7000"})") << "a" << 6000
					<< 4500 << false;
	QTest::newRow("missing bitrates") << QByteArray(R"({"id":"a"})") << "a" << 6000 << 4500 << false;
	QTest::newRow("too large for int32")
		<< QByteArray(R"({"id":"a","verticalBitrateKbps":3e9})") << "a" << 6000 << 4500 << false;
	// Whole numbers are kept without a range check, so -5 and 0 are read as written.
	QTest::newRow("whole numbers kept")
		<< QByteArray(R"({"id":"a","horizontalBitrateKbps":-5,"verticalBitrateKbps":0})") << "a" << -5 << 0
		<< false;
	// verticalCommon is read only from a JSON bool; the number 1 leaves it false.
	QTest::newRow("verticalCommon number")
		<< QByteArray(R"({"id":"a","verticalCommon":1})") << "a" << 6000 << 4500 << false;
	QTest::newRow("verticalCommon true")
		<< QByteArray(R"({"id":"a","verticalCommon":true})") << "a" << 6000 << 4500 << true;
	QTest::newRow("trimmed id") << QByteArray(R"({"id":"  kick \t"})") << "kick" << 6000 << 4500 << false;
	// A non-string id reads as an empty string rather than being converted.
	QTest::newRow("id not a string") << QByteArray(R"({"id":5})") << "" << 6000 << 4500 << false;
}

void PlatformCatalogTest::presetFieldsReadLeniently()
{
	QFETCH(QByteArray, row);
	QFETCH(QString, id);
	QFETCH(int, horizontal);
	QFETCH(int, vertical);
	QFETCH(bool, verticalCommon);

	const PlatformPreset preset = platformPresetFromJson(QJsonDocument::fromJson(row).object());
	QCOMPARE(preset.id, id);
	QCOMPARE(preset.horizontalBitrateKbps, horizontal);
	QCOMPARE(preset.verticalBitrateKbps, vertical);
	QCOMPARE(preset.verticalCommon, verticalCommon);
}

void PlatformCatalogTest::firstOfDuplicateIdsWins()
{
	PlatformCatalog catalog;
	// Both rows are kept even though their ids are equal after trimming; lookup scans in order, so
	// the first one is returned.
	loadPlatformCatalog(catalog, R"({"platforms":[{"id":" kick ","name":"First"},{"id":"kick","name":"Second"}]})");
	QCOMPARE(catalog.platforms().size(), 2);
	QCOMPARE(findPlatformPreset(catalog, u"kick"_s).name, u"First"_s);
}

void PlatformCatalogTest::lookupWithoutCustomRowTakesTheLast()
{
	PlatformCatalog catalog;
	loadPlatformCatalog(catalog, R"({"platforms":[{"id":"a","name":"A"},{"id":"b","name":"B"}]})");
	// This catalog has no "custom" row, so an unknown id falls back to the last row, "b".
	QCOMPARE(findPlatformPreset(catalog, u"zzz"_s).id, u"b"_s);
}

QTEST_GUILESS_MAIN(PlatformCatalogTest)
#include "tst_PlatformCatalog.moc"
