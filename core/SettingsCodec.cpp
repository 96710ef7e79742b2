/*
 * Converts targets, vertical layouts, scenes and scene links to and from JSON objects. Target,
 * route and link fields are driven by member-pointer tables, so reading and writing visit the same
 * keys; a new field needs only a table row. The two target writers share writeTarget: the plain
 * form keeps every text, while the settings form drops empty optional texts and blanks secrets.
 * Readers never fail. Missing or wrongly typed values take defaults, missing ids become fresh
 * UUIDs, and incomplete scene routes are dropped.
 */
#include "SettingsCodec.hpp"

#include <QJsonArray>
#include <QJsonValue>

namespace vrx {

namespace {

// How the settings file holds a text field of a target; the plain form always holds it as it is.
enum class Stored {
	// Written in both forms even when empty.
	Always,
	// The settings form drops the key when the value is empty; reading a missing key gives the
	// row's fallback.
	OmittedWhenEmpty,
	// A secret: the file holds its credential reference instead and keeps the key with an empty value.
	AsEmpty,
};

struct TextField {
	const char *key;
	// A pointer to a member, applied through .* so that one loop serves every row.
	QString OutputTarget::*member;
	// Latin-1 text used when the key is missing or is not a string.
	const char *fallback;
	Stored stored;
};

// The id is not here: a missing one becomes a fresh id rather than a fixed text.
constexpr TextField kTargetTextFields[] = {
	{"name", &OutputTarget::name, "Untitled", Stored::Always},
	{"platformId", &OutputTarget::platformId, "custom", Stored::Always},
	{"authAccountName", &OutputTarget::authAccountName, "", Stored::OmittedWhenEmpty},
	{"authCredentialRef", &OutputTarget::authCredentialRef, "", Stored::OmittedWhenEmpty},
	{"oauthClientId", &OutputTarget::oauthClientId, "", Stored::OmittedWhenEmpty},
	{"oauthClientSecret", &OutputTarget::oauthClientSecret, "", Stored::AsEmpty},
	{"oauthClientSecretRef", &OutputTarget::oauthClientSecretRef, "", Stored::OmittedWhenEmpty},
	{"oauthRefreshToken", &OutputTarget::oauthRefreshToken, "", Stored::AsEmpty},
	{"oauthRefreshTokenRef", &OutputTarget::oauthRefreshTokenRef, "", Stored::OmittedWhenEmpty},
	{"serverUrl", &OutputTarget::serverUrl, "", Stored::Always},
	{"streamKey", &OutputTarget::streamKey, "", Stored::AsEmpty},
	{"videoEncoderId", &OutputTarget::videoEncoderId, "", Stored::OmittedWhenEmpty},
	{"audioEncoderId", &OutputTarget::audioEncoderId, "", Stored::OmittedWhenEmpty},
	{"sceneName", &OutputTarget::sceneName, "", Stored::Always},
	{"sceneUuid", &OutputTarget::sceneUuid, "", Stored::Always},
};

// Booleans and ints default to the record's own defaults.
struct BoolField {
	const char *key;
	// The default comes from a default-constructed OutputTarget in readTargetJson, so it always
	// follows the struct.
	bool OutputTarget::*member;
};

constexpr BoolField kTargetBoolFields[] = {
	{"useSharedEncoder", &OutputTarget::useSharedEncoder},
	{"autoStartWithObs", &OutputTarget::autoStartWithObs},
	{"autoStopWithObs", &OutputTarget::autoStopWithObs},
	{"reconnectEnabled", &OutputTarget::reconnectEnabled},
	{"enabled", &OutputTarget::enabled},
	{"startWithAll", &OutputTarget::startWithAll},
};

struct IntField {
	const char *key;
	qint32 OutputTarget::*member;
};

// No range checks are made, so negative values read as given. A number with a fraction reads as
// the default: a videoBitrateKbps of 6000.5 gives 0, not 6000.
constexpr IntField kTargetIntFields[] = {
	{"reconnectMaxRetries", &OutputTarget::reconnectMaxRetries},
	{"reconnectDelaySeconds", &OutputTarget::reconnectDelaySeconds},
	{"videoBitrateKbps", &OutputTarget::videoBitrateKbps},
	{"audioBitrateKbps", &OutputTarget::audioBitrateKbps},
	{"keyframeSeconds", &OutputTarget::keyframeSeconds},
};

struct RouteField {
	const char *key;
	QString SceneRoute::*member;
};

// Every field is trimmed both when read and when written.
constexpr RouteField kRouteFields[] = {
	{"obsSceneName", &SceneRoute::obsSceneName},
	{"obsSceneUuid", &SceneRoute::obsSceneUuid},
	{"outputSceneName", &SceneRoute::outputSceneName},
	{"outputSceneUuid", &SceneRoute::outputSceneUuid},
};

struct LinkField {
	const char *key;
	QString SceneLink::*member;
};

// The legacy preset name is last: it is read but never written.
constexpr LinkField kLinkFields[] = {
	{"sceneName", &SceneLink::sceneName},
	{"sceneUuid", &SceneLink::sceneUuid},
	{"verticalSceneId", &SceneLink::verticalSceneId},
	{"templateId", &SceneLink::templateId},
};
// Only the first three rows of kLinkFields are written, so templateId stays read-only. A new
// written field must go before the templateId row, and this count must be raised with it.
constexpr qsizetype kWrittenLinkFields = 3;

// The four slots of a QRectF in order: x, y, width, height for a rectangle; left, top, right, bottom for a crop.
using RectKeys = const char *const[4];
constexpr RectKeys kRectKeys = {"x", "y", "w", "h"};
// A crop stores left, top, right and bottom in QRectF's x, y, width and height slots. So
// crop.width() holds the right inset, not a width.
constexpr RectKeys kCropKeys = {"left", "top", "right", "bottom"};

QJsonValue valueAt(const QJsonObject &object, const char *key)
{
	// A missing key gives an undefined value, which every to* call turns into its default.
	return object.value(QLatin1StringView(key));
}

QString textAt(const QJsonObject &object, const char *key, const QString &fallback = QString())
{
	// A non-string value gives the fallback. For example, "name": 5 reads as "Untitled".
	return valueAt(object, key).toString(fallback);
}

QString idAt(const QJsonObject &object, const char *key)
{
	const QJsonValue value = valueAt(object, key);
	// A missing or non-string id gets a fresh UUID, so the same file read twice gives different
	// ids. An empty string id is kept as it is.
	return value.isString() ? value.toString() : newTargetId();
}

QRectF rectFromJson(const QJsonObject &object, const RectKeys &keys, const QRectF &fallback)
{
	// Each slot falls back on its own. For example, {"x": 10} on a 1080×1920 layout reads as (10,
	// 0, 1080, 1920).
	return QRectF(valueAt(object, keys[0]).toDouble(fallback.x()), valueAt(object, keys[1]).toDouble(fallback.y()),
		      valueAt(object, keys[2]).toDouble(fallback.width()),
		      valueAt(object, keys[3]).toDouble(fallback.height()));
}

QJsonObject rectToJson(const QRectF &rect, const RectKeys &keys)
{
	return {
		{QLatin1StringView(keys[0]), rect.x()},
		{QLatin1StringView(keys[1]), rect.y()},
		{QLatin1StringView(keys[2]), rect.width()},
		{QLatin1StringView(keys[3]), rect.height()},
	};
}

// Elements that are not objects, and routes lacking either scene name after trimming, are dropped.
// The UUIDs may stay empty.
QList<SceneRoute> routesFromJson(const QJsonArray &array)
{
	QList<SceneRoute> routes;
	for (const QJsonValue &element : array) {
		if (!element.isObject()) {
			continue;
		}
		const QJsonObject object = element.toObject();
		SceneRoute route;
		for (const RouteField &field : kRouteFields) {
			route.*field.member = textAt(object, field.key).trimmed();
		}
		if (route.isComplete()) {
			routes.append(route);
		}
	}
	return routes;
}

// Skips incomplete routes and trims just as the reader does, so a write followed by a read returns
// the same list.
QJsonArray routesToJson(const QList<SceneRoute> &routes)
{
	QJsonArray array;
	for (const SceneRoute &route : routes) {
		if (!route.isComplete()) {
			continue;
		}
		QJsonObject object;
		for (const RouteField &field : kRouteFields) {
			object.insert(QLatin1StringView(field.key), (route.*field.member).trimmed());
		}
		array.append(object);
	}
	return array;
}

QJsonObject writeTarget(const OutputTarget &target, bool settingsForm)
{
	QJsonObject object;
	object.insert(QLatin1StringView("id"), target.id);
	for (const TextField &field : kTargetTextFields) {
		const QString &value = target.*field.member;
		// For example, an empty authAccountName is left out of the settings form but written as ""
		// in the plain form.
		if (settingsForm && field.stored == Stored::OmittedWhenEmpty && value.isEmpty()) {
			continue;
		}
		// A secret keeps its key in the settings form with "" whatever its value; the plain form
		// writes the secret itself.
		const bool blank = settingsForm && field.stored == Stored::AsEmpty;
		object.insert(QLatin1StringView(field.key), blank ? QString() : value);
	}
	object.insert(QLatin1StringView("authMode"), authModeToString(target.authMode));
	object.insert(QLatin1StringView("youtubeBroadcastMode"),
		      youtubeBroadcastModeToString(target.youtubeBroadcastMode));
	object.insert(QLatin1StringView("encoderGroup"), encoderGroupToString(target.encoderGroup));
	object.insert(QLatin1StringView("sceneMode"), sceneModeToString(target.sceneMode));
	for (const BoolField &field : kTargetBoolFields) {
		object.insert(QLatin1StringView(field.key), target.*field.member);
	}
	for (const IntField &field : kTargetIntFields) {
		object.insert(QLatin1StringView(field.key), target.*field.member);
	}
	object.insert(QLatin1StringView("sceneRoutes"), routesToJson(target.sceneRoutes));
	return object;
}

// The layout supplies the default rectangle, the full canvas. So its width and height must be set
// before any item is read.
VerticalLayoutItem itemFromJson(const QJsonObject &object, const VerticalLayout &layout)
{
	VerticalLayoutItem item;
	item.id = idAt(object, "id");
	item.sourceName = textAt(object, "sourceName");
	item.rect = rectFromJson(valueAt(object, "rect").toObject(), kRectKeys,
				 QRectF(0.0, 0.0, layout.width, layout.height));
	// The default is an all-zero crop.
	item.crop = rectFromJson(valueAt(object, "crop").toObject(), kCropKeys, QRectF());
	item.fitMode = fitModeFromString(textAt(object, "fitMode"));
	// A missing or non-boolean value leaves the item visible.
	item.visible = valueAt(object, "visible").toBool(true);
	return item;
}

QJsonObject itemToJson(const VerticalLayoutItem &item)
{
	return {
		{QLatin1StringView("id"), item.id},
		{QLatin1StringView("sourceName"), item.sourceName},
		{QLatin1StringView("rect"), rectToJson(item.rect, kRectKeys)},
		{QLatin1StringView("crop"), rectToJson(item.crop, kCropKeys)},
		{QLatin1StringView("fitMode"), fitModeToString(item.fitMode)},
		{QLatin1StringView("visible"), item.visible},
	};
}

} // namespace

// Sets every field except status and statusMessage, which keep whatever the target already held. A
// secret read from the settings form comes back as "".
void readTargetJson(const QJsonObject &object, OutputTarget &target)
{
	const OutputTarget defaults;
	target.id = idAt(object, "id");
	for (const TextField &field : kTargetTextFields) {
		target.*field.member = textAt(object, field.key, QString::fromLatin1(field.fallback));
	}
	// A missing value reads as empty text and so becomes the table's fallback, ManualRtmp.
	target.authMode = authModeFromString(textAt(object, "authMode"));
	target.youtubeBroadcastMode = youtubeBroadcastModeFromString(textAt(object, "youtubeBroadcastMode"));
	target.encoderGroup = encoderGroupFromString(textAt(object, "encoderGroup"));
	target.sceneMode = sceneModeFromString(textAt(object, "sceneMode"));
	for (const BoolField &field : kTargetBoolFields) {
		target.*field.member = valueAt(object, field.key).toBool(defaults.*field.member);
	}
	for (const IntField &field : kTargetIntFields) {
		target.*field.member = valueAt(object, field.key).toInt(defaults.*field.member);
	}
	target.sceneRoutes = routesFromJson(valueAt(object, "sceneRoutes").toArray());
}

OutputTarget targetFromJson(const QJsonObject &object)
{
	OutputTarget target;
	readTargetJson(object, target);
	return target;
}

QJsonObject targetToJson(const OutputTarget &target)
{
	return writeTarget(target, false);
}

QJsonObject targetToSettingsJson(const OutputTarget &target)
{
	return writeTarget(target, true);
}

VerticalLayout layoutFromJson(const QJsonObject &object, int defaultWidth, int defaultHeight)
{
	VerticalLayout layout;
	// Width and height are read before the items, because itemFromJson builds each item's default
	// rectangle from them.
	layout.width = valueAt(object, "width").toInt(defaultWidth);
	layout.height = valueAt(object, "height").toInt(defaultHeight);
	layout.templateId = textAt(object, "templateId", QString::fromLatin1(kFullScreenPresetId));
	for (const QJsonValue &element : valueAt(object, "items").toArray()) {
		if (element.isObject()) {
			layout.items.append(itemFromJson(element.toObject(), layout));
		}
	}
	return layout;
}

QJsonObject layoutToJson(const VerticalLayout &layout)
{
	QJsonArray items;
	for (const VerticalLayoutItem &item : layout.items) {
		items.append(itemToJson(item));
	}
	return {
		{QLatin1StringView("width"), layout.width},
		{QLatin1StringView("height"), layout.height},
		{QLatin1StringView("templateId"), layout.templateId},
		{QLatin1StringView("items"), items},
	};
}

VerticalScene sceneFromJson(const QJsonObject &object, int defaultWidth, int defaultHeight)
{
	VerticalScene scene;
	scene.id = idAt(object, "id");
	// normalizeLayout runs on the layout just read, with the same defaults, before the scene is
	// returned.
	scene.name = textAt(object, "name", QString::fromLatin1(kNewSceneBaseName));
	scene.layout = layoutFromJson(valueAt(object, "layout").toObject(), defaultWidth, defaultHeight);
	normalizeLayout(scene.layout, defaultWidth, defaultHeight);
	return scene;
}

QJsonObject sceneToJson(const VerticalScene &scene)
{
	return {
		{QLatin1StringView("id"), scene.id},
		{QLatin1StringView("name"), scene.name},
		{QLatin1StringView("layout"), layoutToJson(scene.layout)},
	};
}

SceneLink sceneLinkFromJson(const QJsonObject &object)
{
	SceneLink link;
	// Reads all four keys, including the legacy templateId. Missing keys give empty text.
	for (const LinkField &field : kLinkFields) {
		link.*field.member = textAt(object, field.key);
	}
	return link;
}

QJsonObject sceneLinkToJson(const SceneLink &link)
{
	QJsonObject object;
	for (qsizetype i = 0; i < kWrittenLinkFields; ++i) {
		object.insert(QLatin1StringView(kLinkFields[i].key), link.*kLinkFields[i].member);
	}
	return object;
}

} // namespace vrx
