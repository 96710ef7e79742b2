/*
 * Loads and saves the settings file. A load reads the bytes and checks, in order, the JSON syntax,
 * the schemaVersion and then the JSON type of every known field before decodeSettings builds a
 * document through the codec; a file that fails a check is renamed aside by preserveInvalidFile. A
 * save assigns credential references to a copy of the targets, encodes them, keeps a ".bak" of the
 * previous file, writes the new file through a QSaveFile, stores the secrets and commits last. The
 * kCanvases and kSecretSlots tables run both canvases and all three secrets through one code path
 * by member pointers. lastWarning_ and savingDisabled_ are reset by each load and gate each save.
 */
#include "SettingsStore.hpp"

#include <core/CredentialStore.hpp>
#include <core/Log.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>
#include <utility>

namespace vrx {

using namespace Qt::Literals::StringLiterals;

namespace {

// Written into every save. A load disables saving for a larger version, and it decodes a file
// without the key as version 1.
constexpr int kSchemaVersion = 2;

// MARK: - Keys

const QList<QLatin1StringView> kRootArrayKeys{"targets"_L1, "verticalScenes"_L1, "sceneLinks"_L1, "horizontalScenes"_L1,
					      "horizontalSceneLinks"_L1};
const QList<QLatin1StringView> kRootObjectKeys{"verticalLayout"_L1, "horizontalLayout"_L1};
const QList<QLatin1StringView> kRootStringKeys{"activeVerticalSceneId"_L1, "activeHorizontalSceneId"_L1};
const QList<QLatin1StringView> kRootBoolKeys{"followObsScene"_L1, "horizontalFollowObsScene"_L1};

// A present key whose value is not a string rejects the whole file; an absent key passes and later
// reads as the field's default.
const QList<QLatin1StringView> kTargetStringKeys{
	"id"_L1,
	"name"_L1,
	"platformId"_L1,
	"authMode"_L1,
	"authAccountName"_L1,
	"youtubeBroadcastMode"_L1,
	"authCredentialRef"_L1,
	"oauthClientId"_L1,
	"oauthClientSecret"_L1,
	"oauthClientSecretRef"_L1,
	"oauthRefreshToken"_L1,
	"oauthRefreshTokenRef"_L1,
	"serverUrl"_L1,
	"streamKey"_L1,
	"encoderGroup"_L1,
	"videoEncoderId"_L1,
	"audioEncoderId"_L1,
	"sceneMode"_L1,
	"sceneName"_L1,
	"sceneUuid"_L1,
};
const QList<QLatin1StringView> kTargetBoolKeys{"useSharedEncoder"_L1, "autoStartWithObs"_L1, "autoStopWithObs"_L1,
					       "reconnectEnabled"_L1, "enabled"_L1,          "startWithAll"_L1};
// Only a finite whole value is required here. A whole number outside int32 passes and is then read
// by the codec as the field's default.
const QList<QLatin1StringView> kTargetIntKeys{"reconnectMaxRetries"_L1, "reconnectDelaySeconds"_L1,
					      "videoBitrateKbps"_L1, "audioBitrateKbps"_L1, "keyframeSeconds"_L1};
const QList<QLatin1StringView> kRouteKeys{"obsSceneName"_L1, "obsSceneUuid"_L1, "outputSceneName"_L1,
					  "outputSceneUuid"_L1};
const QList<QLatin1StringView> kSceneKeys{"id"_L1, "name"_L1};
const QList<QLatin1StringView> kLinkKeys{"sceneName"_L1, "sceneUuid"_L1, "verticalSceneId"_L1, "templateId"_L1};

const QList<QLatin1StringView> kItemStringKeys{"id"_L1, "sourceName"_L1, "fitMode"_L1};
const QList<QLatin1StringView> kRectKeys{"x"_L1, "y"_L1, "w"_L1, "h"_L1};
const QList<QLatin1StringView> kCropKeys{"left"_L1, "top"_L1, "right"_L1, "bottom"_L1};

// The two canvases as the file holds them, in the order in which the load checks and decodes them.
struct CanvasKeys {
	QLatin1StringView layout;
	QLatin1StringView scenes;
	QLatin1StringView activeSceneId;
	QLatin1StringView follow;
	QLatin1StringView links;
	// Member pointers let decode and encode use one loop body for both canvases, as in
	// document.*canvas.layoutField.
	VerticalLayout RuzerevorovSettings::*layoutField;
	QList<VerticalScene> RuzerevorovSettings::*scenesField;
	QString RuzerevorovSettings::*activeSceneIdField;
	bool RuzerevorovSettings::*followField;
	QList<SceneLink> RuzerevorovSettings::*linksField;
	// Passed to layoutFromJson and sceneFromJson for a missing width or height.
	int defaultWidth;
	int defaultHeight;
};

// The vertical canvas comes first, so its problems are reported before the horizontal canvas's
// problems of the same kind.
const CanvasKeys kCanvases[] = {
	{"verticalLayout"_L1, "verticalScenes"_L1, "activeVerticalSceneId"_L1, "followObsScene"_L1, "sceneLinks"_L1,
	 &RuzerevorovSettings::verticalLayout, &RuzerevorovSettings::verticalScenes,
	 &RuzerevorovSettings::activeVerticalSceneId, &RuzerevorovSettings::followObsScene,
	 &RuzerevorovSettings::sceneLinks, kVerticalCanvasWidth, kVerticalCanvasHeight},
	{"horizontalLayout"_L1, "horizontalScenes"_L1, "activeHorizontalSceneId"_L1, "horizontalFollowObsScene"_L1,
	 "horizontalSceneLinks"_L1, &RuzerevorovSettings::horizontalLayout, &RuzerevorovSettings::horizontalScenes,
	 &RuzerevorovSettings::activeHorizontalSceneId, &RuzerevorovSettings::horizontalFollowObsScene,
	 &RuzerevorovSettings::horizontalSceneLinks, kHorizontalCanvasWidth, kHorizontalCanvasHeight},
};

// One secret of a target, where it is stored, and the keys of both in the file.
struct SecretSlot {
	QString OutputTarget::*secret;
	QString OutputTarget::*reference;
	// Builds the target's default reference from its id. assignSecretCredentialRefs starts from it
	// when the held reference is not usable.
	QString (*standardReference)(const QString &targetId);
	QLatin1StringView secretKey;
	QLatin1StringView referenceKey;
};

// The stream key pairs with authCredentialRef. This order sets the order of the records that
// pendingSecrets returns.
const SecretSlot kSecretSlots[] = {
	{&OutputTarget::streamKey, &OutputTarget::authCredentialRef, &streamKeyCredentialRef, "streamKey"_L1,
	 "authCredentialRef"_L1},
	{&OutputTarget::oauthClientSecret, &OutputTarget::oauthClientSecretRef, &oauthClientSecretCredentialRef,
	 "oauthClientSecret"_L1, "oauthClientSecretRef"_L1},
	{&OutputTarget::oauthRefreshToken, &OutputTarget::oauthRefreshTokenRef, &oauthRefreshTokenCredentialRef,
	 "oauthRefreshToken"_L1, "oauthRefreshTokenRef"_L1},
};

// MARK: - Messages

QString noLocationMessage()
{
	return u"VRX settings have no location: OBS reported neither a profile folder nor a module configuration "
	       u"folder. Saving is disabled."_s;
}

// Writes the message only when the caller gave an error slot. It always returns false, so callers
// can write "return fail(...)".
bool fail(QString *error, const QString &message)
{
	if (error) {
		*error = message;
	}
	return false;
}

QString ask(const std::function<QString()> &hostPath)
{
	// A missing function gives an empty path, the same as a host that answers with none.
	return hostPath ? hostPath() : QString();
}

// MARK: - Checks

bool isWholeNumber(const QJsonValue &value)
{
	const double number = value.toDouble();
	return value.isDouble() && std::isfinite(number) && std::trunc(number) == number;
}

QJsonArray arrayAt(const QJsonObject &object, QLatin1StringView key)
{
	// A missing or non-array value gives an empty array, so loops over it do nothing.
	return object.value(key).toArray();
}

bool anyArrayContainsNonObject(const QJsonObject &root)
{
	for (const QLatin1StringView key : kRootArrayKeys) {
		if (containsNonObject(arrayAt(root, key))) {
			return true;
		}
	}
	return false;
}

QString targetProblem(const QJsonObject &target)
{
	// The scalar fields are checked before the routes, so their message wins when both are wrong.
	if (hasFieldOfWrongType(target, QJsonValue::String, kTargetStringKeys) ||
	    hasFieldOfWrongType(target, QJsonValue::Bool, kTargetBoolKeys) ||
	    hasNonIntegerField(target, kTargetIntKeys)) {
		return u"target fields have invalid types"_s;
	}
	// sceneRoutes may be absent, but when present it must be an array of objects.
	if (hasFieldOfWrongType(target, QJsonValue::Array, {"sceneRoutes"_L1}) ||
	    containsNonObject(arrayAt(target, "sceneRoutes"_L1))) {
		return u"target scene routes are invalid"_s;
	}
	// Every element is known to be an object by now, so toObject keeps each route's keys.
	for (const QJsonValue &route : arrayAt(target, "sceneRoutes"_L1)) {
		if (hasFieldOfWrongType(route.toObject(), QJsonValue::String, kRouteKeys)) {
			return u"target scene route fields have invalid types"_s;
		}
	}
	return {};
}

QString sceneProblem(const QJsonObject &scene)
{
	if (hasFieldOfWrongType(scene, QJsonValue::String, kSceneKeys)) {
		return u"vertical scene fields have invalid types"_s;
	}
	const QJsonValue layout = scene.value("layout"_L1);
	// Unlike the root layouts, a scene's layout is required: a scene without one rejects the file.
	if (!layout.isObject()) {
		return u"vertical scene layout is invalid"_s;
	}
	return validateLayoutJson(layout.toObject());
}

// Steps that follow the schema check, in the order in which their reasons win.
QString contentProblem(const QJsonObject &root)
{
	// The root's own field types are checked first, because every later step reads these fields
	// through toArray or toObject.
	if (hasFieldOfWrongType(root, QJsonValue::Array, kRootArrayKeys) ||
	    hasFieldOfWrongType(root, QJsonValue::Object, kRootObjectKeys) ||
	    hasFieldOfWrongType(root, QJsonValue::String, kRootStringKeys) ||
	    hasFieldOfWrongType(root, QJsonValue::Bool, kRootBoolKeys)) {
		return u"settings field types are invalid"_s;
	}
	if (anyArrayContainsNonObject(root)) {
		return u"settings arrays contain non-object values"_s;
	}
	for (const CanvasKeys &canvas : kCanvases) {
		// A missing layout gives an empty object, which validateLayoutJson passes.
		const QString problem = validateLayoutJson(root.value(canvas.layout).toObject());
		if (!problem.isEmpty()) {
			return problem;
		}
	}
	// Targets are checked before scenes, and scenes before links; the first problem found is the
	// reason given.
	for (const QJsonValue &target : arrayAt(root, "targets"_L1)) {
		const QString problem = targetProblem(target.toObject());
		if (!problem.isEmpty()) {
			return problem;
		}
	}
	for (const CanvasKeys &canvas : kCanvases) {
		for (const QJsonValue &scene : arrayAt(root, canvas.scenes)) {
			const QString problem = sceneProblem(scene.toObject());
			if (!problem.isEmpty()) {
				return problem;
			}
		}
	}
	for (const CanvasKeys &canvas : kCanvases) {
		for (const QJsonValue &link : arrayAt(root, canvas.links)) {
			if (hasFieldOfWrongType(link.toObject(), QJsonValue::String, kLinkKeys)) {
				return u"scene link fields have invalid types"_s;
			}
		}
	}
	return {};
}

// The parse and schema checks; on success `root` and `version` hold the file's object and schema version.
QString formatProblem(const QByteArray &bytes, QJsonObject &root, double &version)
{
	QJsonParseError parseError;
	const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
	if (parseError.error != QJsonParseError::NoError) {
		return parseError.errorString();
	}
	if (!document.isObject()) {
		return u"root is not an object"_s;
	}
	root = document.object();
	const QJsonValue schema = root.value("schemaVersion"_L1);
	// A file without the key is taken as version 1 and is then checked and decoded like any other.
	if (schema.isUndefined()) {
		version = 1;
		return {};
	}
	if (!schema.isDouble()) {
		return u"schemaVersion is not a number"_s;
	}
	// For example, 0 and 2.5 are rejected here. A value of 3 passes and is refused later by load,
	// which compares it with kSchemaVersion.
	if (!isWholeNumber(schema) || schema.toDouble() < 1) {
		return u"schemaVersion is not a positive integer"_s;
	}
	// Kept as a double, so a very large version compares correctly without an integer overflow.
	version = schema.toDouble();
	return {};
}

// MARK: - Decoding and encoding

RuzerevorovSettings decodeSettings(const QJsonObject &root)
{
	// Starts from the defaults, so a missing horizontal layout stays at 1920×1080.
	RuzerevorovSettings document;
	for (const QJsonValue &target : arrayAt(root, "targets"_L1)) {
		document.targets.append(targetFromJson(target.toObject()));
	}
	for (const CanvasKeys &canvas : kCanvases) {
		const QJsonValue layout = root.value(canvas.layout);
		// A missing or non-object layout leaves the member's default. Only withSecretsAsReferences
		// passes a root that has not been checked.
		if (layout.isObject()) {
			document.*canvas.layoutField =
				layoutFromJson(layout.toObject(), canvas.defaultWidth, canvas.defaultHeight);
		}
		// A missing id reads as an empty string, and a missing follow flag reads as false.
		document.*canvas.activeSceneIdField = root.value(canvas.activeSceneId).toString();
		for (const QJsonValue &scene : arrayAt(root, canvas.scenes)) {
			(document.*canvas.scenesField)
				.append(sceneFromJson(scene.toObject(), canvas.defaultWidth, canvas.defaultHeight));
		}
		document.*canvas.followField = root.value(canvas.follow).toBool(false);
		for (const QJsonValue &link : arrayAt(root, canvas.links)) {
			(document.*canvas.linksField).append(sceneLinkFromJson(link.toObject()));
		}
	}
	// Items without a source are dropped only from the vertical working layout; scene layouts keep them.
	pruneLoadedVerticalLayout(document.verticalLayout);
	// The horizontal layout is normalised against the fixed canvas size; the vertical one is only
	// pruned.
	normalizeLayout(document.horizontalLayout, kHorizontalCanvasWidth, kHorizontalCanvasHeight);
	return document;
}

// The targets come separately so that save can encode its copy with assigned references while the
// caller's document stays unchanged.
QJsonObject encodeSettings(const RuzerevorovSettings &document, const QList<OutputTarget> &targets)
{
	QJsonObject root{{"schemaVersion"_L1, kSchemaVersion}};
	QJsonArray targetArray;
	for (const OutputTarget &target : targets) {
		targetArray.append(targetToSettingsJson(target));
	}
	root.insert("targets"_L1, targetArray);
	for (const CanvasKeys &canvas : kCanvases) {
		QJsonArray scenes;
		for (const VerticalScene &scene : document.*canvas.scenesField) {
			scenes.append(sceneToJson(scene));
		}
		QJsonArray links;
		for (const SceneLink &link : document.*canvas.linksField) {
			links.append(sceneLinkToJson(link));
		}
		// Every canvas key is written even when empty, so a later load finds each field with its
		// expected type.
		root.insert(canvas.layout, layoutToJson(document.*canvas.layoutField));
		root.insert(canvas.scenes, scenes);
		root.insert(canvas.activeSceneId, document.*canvas.activeSceneIdField);
		root.insert(canvas.follow, document.*canvas.followField);
		root.insert(canvas.links, links);
	}
	return root;
}

// One record per non-empty secret, in target order and within a target in slot order.
QList<CredentialRollback> pendingSecrets(const QList<OutputTarget> &targets)
{
	QList<CredentialRollback> records;
	for (const OutputTarget &target : targets) {
		for (const SecretSlot &slot : kSecretSlots) {
			// An empty secret has nothing to store and gives no record.
			if (!(target.*slot.secret).isEmpty()) {
				CredentialRollback record;
				// In save this is the reference that assignSecretCredentialRefs chose, so the
				// record names where the value goes.
				record.reference = target.*slot.reference;
				record.value = target.*slot.secret;
				records.append(record);
			}
		}
	}
	return records;
}

// MARK: - Files

// Whether the bytes read, without a warning, as the settings given.
bool readsAs(const QByteArray &bytes, const RuzerevorovSettings &settings)
{
	QJsonObject root;
	double version = 0;
	// The same version limit and checks as load, followed by a field-by-field comparison through
	// the defaulted operator==.
	return formatProblem(bytes, root, version).isEmpty() && version <= kSchemaVersion &&
	       contentProblem(root).isEmpty() && decodeSettings(root) == settings;
}

// The previous file as its safety copy keeps it when that file still holds plain secrets, as older versions
// wrote them: each one replaced by the reference this save stores the same value under, so that the copy loads
// with every secret it had. A secret this save does not store is dropped, and its reference stays as it was.
// Empty when the previous file holds no plain secret (the copy then keeps its bytes).
QByteArray withSecretsAsReferences(const QByteArray &previous, const QList<CredentialRollback> &secrets)
{
	QHash<QString, QString> references;
	for (const CredentialRollback &record : secrets) {
		// Keyed by secret value. When two slots share a value, the later record's reference wins;
		// for example, two targets with the same stream key both point to the second target's
		// reference in the copy.
		references.insert(record.value, record.reference);
	}
	// With no previous file the bytes are empty and give an empty object, so no target is found
	// and the result is empty.
	const QJsonObject previousRoot = QJsonDocument::fromJson(previous).object();
	QJsonObject root = previousRoot;
	QJsonArray targets = arrayAt(root, "targets"_L1);
	bool replaced = false;
	for (QJsonValueRef element : targets) {
		QJsonObject target = element.toObject();
		for (const SecretSlot &slot : kSecretSlots) {
			const QString secret = target.value(slot.secretKey).toString();
			if (secret.isEmpty()) {
				continue;
			}
			// The plain value is blanked even when no reference holds it, so no secret stays in
			// the copy.
			target.insert(slot.secretKey, QString());
			if (const QString reference = references.value(secret); !reference.isEmpty()) {
				target.insert(slot.referenceKey, reference);
			}
			// Written back after each change, so the object that is stored last carries every
			// slot's change.
			element = target;
			replaced = true;
		}
	}
	// Tells save to back up the previous bytes unchanged.
	if (!replaced) {
		return {};
	}
	// The previous settings as this version reads them, each secret replaced the same way.
	RuzerevorovSettings document = decodeSettings(previousRoot);
	for (OutputTarget &target : document.targets) {
		for (const SecretSlot &slot : kSecretSlots) {
			// std::exchange clears every secret, which matches the blanked keys in the JSON copy.
			const QString secret = std::exchange(target.*slot.secret, QString());
			if (secret.isEmpty()) {
				continue;
			}
			if (const QString reference = references.value(secret); !reference.isEmpty()) {
				target.*slot.reference = reference;
			}
		}
	}
	root.insert("targets"_L1, targets);
	const QByteArray copy = QJsonDocument(root).toJson(QJsonDocument::Indented);
	// The copy is used only when it reads back as exactly the decoded previous settings with the
	// same replacements.
	if (readsAs(copy, document)) {
		return copy;
	}
	// Some keys read back otherwise once written out: one with a NUL character can come back as a secret's key,
	// or (Qt 6.8) cut at the NUL, as a field it was not. The copy then holds the previous settings as this
	// version reads them, without what it does not know.
	return QJsonDocument(encodeSettings(document, document.targets)).toJson(QJsonDocument::Indented);
}

// The messages name the backup path, because this read is the first step of making the backup.
bool readPreviousFile(const QString &path, QByteArray &bytes, QString *error)
{
	const QString backupPath = path + u".bak"_s;
	QFile existing(path);
	if (!existing.open(QIODevice::ReadOnly)) {
		return fail(error, u"Could not create a safety backup for VRX settings at %1: %2"_s.arg(
					   backupPath, existing.errorString()));
	}
	bytes = existing.readAll();
	// readAll reports no failure itself, so the device error is checked afterwards.
	if (existing.error() != QFileDevice::NoError) {
		return fail(error, u"Could not preserve the previous VRX settings at %1: %2"_s.arg(
					   backupPath, existing.errorString()));
	}
	return true;
}

// The previous ".bak" is replaced only by a complete copy.
bool writeBackup(const QString &path, const QByteArray &bytes, QString *error)
{
	const QString backupPath = path + u".bak"_s;
	// QSaveFile writes to a temporary file and replaces ".bak" only on commit.
	QSaveFile backup(backupPath);
	if (!backup.open(QIODevice::WriteOnly)) {
		return fail(error, u"Could not create a safety backup for VRX settings at %1: %2"_s.arg(
					   backupPath, backup.errorString()));
	}
	// A save file commits a write that a full disk cut short as if it were whole: only the count tells.
	if (backup.write(bytes) != bytes.size() || !backup.commit()) {
		return fail(error, u"Could not preserve the previous VRX settings at %1: %2"_s.arg(
					   backupPath, backup.errorString()));
	}
	return true;
}

} // namespace

// MARK: - Store

SettingsStore::SettingsStore(const QString &pathOverride, SettingsHostPaths hostPaths, Clock clock)
	: pathOverride_(pathOverride),
	  hostPaths_(std::move(hostPaths)),
	  clock_(clock ? std::move(clock) : Clock(&QDateTime::currentDateTimeUtc))
{
}

QString SettingsStore::filePath() const
{
	// A blank override counts as none, but a non-blank one is used as given, untrimmed.
	if (!pathOverride_.trimmed().isEmpty()) {
		return QDir::toNativeSeparators(pathOverride_);
	}
	const QString profileFolder = ask(hostPaths_.profileFolder);
	if (!profileFolder.isEmpty()) {
		return QDir::toNativeSeparators(profileFolder + u"/vrx-ruzerevorov.json"_s);
	}
	// The module configuration path is already a file path, so no file name is appended to it.
	return QDir::toNativeSeparators(ask(hostPaths_.moduleConfigPath));
}

void SettingsStore::disableSaving(const QString &message)
{
	// Stays set until the next load clears it.
	savingDisabled_ = true;
	lastWarning_ = message;
}

RuzerevorovSettings SettingsStore::load()
{
	// Every load starts afresh, so a location or file that is fixed later enables saving again.
	lastWarning_.clear();
	savingDisabled_ = false;

	const QString path = filePath();
	if (path.isEmpty()) {
		disableSaving(noLocationMessage());
		logWarning(lastWarning_);
		return {};
	}
	// A missing file gives no warning and leaves saving enabled; the first save creates the file.
	if (!QFileInfo::exists(path)) {
		return {};
	}

	QFile file(path);
	QByteArray bytes;
	if (file.open(QIODevice::ReadOnly)) {
		bytes = file.readAll();
	}
	// Covers both an open failure and a read error after opening.
	if (!file.isOpen() || file.error() != QFileDevice::NoError) {
		// A file that exists but cannot be read may be perfectly good: leave it alone and never replace it.
		disableSaving(
			u"Could not read VRX settings at %1: %2. Saving is disabled to protect the existing file."_s
				.arg(path, file.errorString()));
		logError(lastWarning_);
		return {};
	}
	file.close();

	QJsonObject root;
	double version = 0;
	QString problem = formatProblem(bytes, root, version);
	if (!problem.isEmpty()) {
		// Syntax and schema problems move the file aside, so the next save starts a new file.
		return preserveInvalidFile(path, problem);
	}
	// A newer file stays where it is and is not moved aside; only saving is disabled.
	if (version > kSchemaVersion) {
		disableSaving(u"VRX settings use newer schema version %1. Saving is disabled to avoid data loss."_s.arg(
			QString::number(version, 'g', 16)));
		logError(lastWarning_);
		return {};
	}
	problem = contentProblem(root);
	if (!problem.isEmpty()) {
		return preserveInvalidFile(path, problem);
	}
	return decodeSettings(root);
}

RuzerevorovSettings SettingsStore::preserveInvalidFile(const QString &path, const QString &reason)
{
	const QString stamp = clock_().toUTC().toString(u"yyyyMMdd-HHmmss-zzz"_s);
	QString preservedPath = u"%1.corrupt-%2.json"_s.arg(path, stamp);
	for (int counter = 2; QFileInfo::exists(preservedPath); ++counter) {
		preservedPath = u"%1.corrupt-%2-%3.json"_s.arg(path, stamp, QString::number(counter));
	}
	// After a successful rename no file remains at the path, so saving stays enabled.
	if (QFile::rename(path, preservedPath)) {
		lastWarning_ =
			u"Invalid VRX settings (%1) were preserved at %2. VRX started with empty settings."_s.arg(
				reason, preservedPath);
		logWarning(lastWarning_);
	} else {
		// The invalid file is still at the path, so saving is disabled to keep a later save from
		// overwriting it.
		disableSaving(u"VRX settings are invalid (%1) and could not be preserved. Saving is disabled: %2"_s.arg(
			reason, path));
		logError(lastWarning_);
	}
	return {};
}

bool SettingsStore::save(const RuzerevorovSettings &document, QString *error)
{
	if (error) {
		error->clear();
	}
	// Uses the load's message when there is one, so the user sees why saving is off.
	if (savingDisabled_) {
		return fail(error, lastWarning_.isEmpty()
					   ? u"Saving is disabled to protect the existing settings file."_s
					   : lastWarning_);
	}
	const QString path = filePath();
	if (path.isEmpty()) {
		return fail(error, noLocationMessage());
	}

	// A copy, so the caller's references stay as they were even when the save succeeds.
	QList<OutputTarget> targets = document.targets;
	assignSecretCredentialRefs(targets);
	// Collected after the assignment, so each record carries the reference written into the file.
	QList<CredentialRollback> secrets = pendingSecrets(targets);
	// Encoded before anything on disk changes.
	const QByteArray json = QJsonDocument(encodeSettings(document, targets)).toJson(QJsonDocument::Indented);

	// A failure here shows in the steps that follow.
	QDir().mkpath(QFileInfo(path).absolutePath());
	const bool hadFile = QFileInfo::exists(path);
	QByteArray previous;
	// Fails before anything has been written.
	if (hadFile && !readPreviousFile(path, previous, error)) {
		return false;
	}
	// A copy without the previous file's plain secrets names references that must hold them before it exists;
	// any other copy is made before anything is stored, so that its failure costs no credential write.
	const QByteArray previousWithReferences = withSecretsAsReferences(previous, secrets);
	// A backup of the unchanged bytes is written before any secret is stored.
	if (hadFile && previousWithReferences.isEmpty() && !writeBackup(path, previous, error)) {
		return false;
	}
	// The new file reaches the path only on commit; returning earlier discards the temporary file.
	QSaveFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		return fail(error, file.errorString());
	}
	// Flushed before any secret is stored, so that a full disk costs no credential write and no undo.
	if (file.write(json) != json.size() || !file.flush()) {
		return fail(error, file.errorString());
	}
	QString secretError;
	// On failure the file is not committed, so the previous file stays in place.
	if (!storeSecretWithRollback(secrets, &secretError)) {
		return fail(error, u"Failed to save secret to OS credential storage: %1"_s.arg(secretError));
	}
	// This copy names references that exist only once the secrets are stored, so it is written
	// after them.
	if (!previousWithReferences.isEmpty() && !writeBackup(path, previousWithReferences, error)) {
		rollbackCredentials(secrets);
		return false;
	}
	// The commit comes last: when it fails, the credential writes are undone and the old file
	// remains.
	if (!file.commit()) {
		rollbackCredentials(secrets);
		return fail(error, file.errorString());
	}
	return true;
}

// MARK: - References

void assignSecretCredentialRefs(QList<OutputTarget> &targets)
{
	// How many secret slots of the document name each reference, compared trimmed like managed names are.
	QHash<QString, int> holders;
	// Counts, for each trimmed reference, how many secret slots of the document hold it, whether
	// or not their secret is empty.
	for (const OutputTarget &target : targets) {
		for (const SecretSlot &slot : kSecretSlots) {
			const QString reference = (target.*slot.reference).trimmed();
			if (!reference.isEmpty()) {
				++holders[reference];
			}
		}
	}
	for (OutputTarget &target : targets) {
		for (const SecretSlot &slot : kSecretSlots) {
			if ((target.*slot.secret).isEmpty()) {
				continue;
			}
			QString &reference = target.*slot.reference;
			// This slot's own trimmed reference, which lets usable accept a name that only this
			// slot holds.
			const QString own = reference.trimmed();
			const auto usable = [&](const QString &candidate) {
				const QString name = candidate.trimmed();
				// A free name must have no holders; the slot's own name must have exactly this
				// one. For example, two targets holding "r" give a count of 2: the first moves to
				// its standard name and the count drops to 1, so the second keeps "r".
				return isManagedCredentialRef(name) && holders.value(name) == (name == own ? 1 : 0);
			};
			if (usable(reference)) {
				continue;
			}
			const QString standard = slot.standardReference(target.id);
			QString chosen = standard;
			// Tries "<standard>/2", "/3" and so on until a name is usable.
			for (int number = 2; !usable(chosen); ++number) {
				chosen = standard + u'/' + QString::number(number);
			}
			if (!own.isEmpty()) {
				// Releases the old name, so a later slot that shares it can keep it.
				--holders[own];
			}
			// Claims the chosen name, so later slots treat it as held.
			++holders[chosen.trimmed()];
			reference = chosen;
		}
	}
}

// MARK: - Type checks

QString validateLayoutJson(const QJsonObject &layout)
{
	// Only present keys are tested; width and height must be whole numbers.
	if (hasNonIntegerField(layout, {"width"_L1, "height"_L1}) ||
	    hasFieldOfWrongType(layout, QJsonValue::String, {"templateId"_L1})) {
		return u"vertical layout fields have invalid types"_s;
	}
	const QJsonValue items = layout.value("items"_L1);
	// A layout without items passes.
	if (items.isUndefined()) {
		return {};
	}
	if (!items.isArray()) {
		return u"vertical layout items are not an array"_s;
	}
	for (const QJsonValue &element : items.toArray()) {
		if (!element.isObject()) {
			return u"vertical layout items contain a non-object value"_s;
		}
		const QJsonObject item = element.toObject();
		if (hasFieldOfWrongType(item, QJsonValue::String, kItemStringKeys) ||
		    hasFieldOfWrongType(item, QJsonValue::Bool, {"visible"_L1}) ||
		    hasFieldOfWrongType(item, QJsonValue::Object, {"rect"_L1, "crop"_L1})) {
			return u"vertical layout item fields have invalid types"_s;
		}
		// A rectangle or crop value may be any number, whole or not. A missing rect or crop reads
		// as an empty object and passes.
		if (hasFieldOfWrongType(item.value("rect"_L1).toObject(), QJsonValue::Double, kRectKeys) ||
		    hasFieldOfWrongType(item.value("crop"_L1).toObject(), QJsonValue::Double, kCropKeys)) {
			return u"vertical layout geometry has invalid types"_s;
		}
	}
	return {};
}

bool hasFieldOfWrongType(const QJsonObject &object, QJsonValue::Type type, const QList<QLatin1StringView> &keys)
{
	for (const QLatin1StringView key : keys) {
		const QJsonValue value = object.value(key);
		// Null counts as a wrong type, because its type is Null rather than undefined.
		if (!value.isUndefined() && value.type() != type) {
			return true;
		}
	}
	return false;
}

bool hasNonIntegerField(const QJsonObject &object, const QList<QLatin1StringView> &keys)
{
	for (const QLatin1StringView key : keys) {
		const QJsonValue value = object.value(key);
		// Uses the same whole-number test as schemaVersion.
		if (!value.isUndefined() && !isWholeNumber(value)) {
			return true;
		}
	}
	return false;
}

bool containsNonObject(const QJsonArray &array)
{
	// An empty array contains no non-object, so it gives false.
	for (const QJsonValue &element : array) {
		if (!element.isObject()) {
			return true;
		}
	}
	return false;
}

} // namespace vrx
