// Feeds arbitrary bytes to the settings store as its file, loads them, saves what was loaded and loads that again,
// and stops on anything that must not happen for any file: a crash, undefined behaviour, a leak, a file changed
// or lost by a load, a secret in the saved file or its safety copy or under a reference the module does not own,
// or a saved file that does not load back as itself.
#include <core/CredentialStore.hpp>
#include <core/SettingsStore.hpp>
#include <tests/fixtures/FakeCredentialBackend.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

using vrx::OutputTarget;
using vrx::RuzerevorovSettings;

const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5, 678), QTimeZone::UTC);

struct Secret {
	QString OutputTarget::*value;
	QString OutputTarget::*reference;
	const char *key;
	const char *referenceKey;
};

const Secret kSecrets[] = {
	{&OutputTarget::streamKey, &OutputTarget::authCredentialRef, "streamKey", "authCredentialRef"},
	{&OutputTarget::oauthClientSecret, &OutputTarget::oauthClientSecretRef, "oauthClientSecret",
	 "oauthClientSecretRef"},
	{&OutputTarget::oauthRefreshToken, &OutputTarget::oauthRefreshTokenRef, "oauthRefreshToken",
	 "oauthRefreshTokenRef"},
};

void require(bool condition, const char *guarantee)
{
	if (!condition) {
		std::fprintf(stderr, "broken guarantee: %s\n", guarantee);
		std::abort();
	}
}

QByteArray contents(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
		"the input can be written");
}

// One folder for the whole run, emptied before every input.
const QDir &workFolder()
{
	static QTemporaryDir folder;
	static const QDir dir(folder.path());
	require(folder.isValid(), "a work folder exists");
	return dir;
}

void emptyFolder(const QDir &dir)
{
	for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
		QFile::remove(dir.filePath(name));
	}
}

vrx::SettingsStore storeAt(const QString &path)
{
	return vrx::SettingsStore(path, {}, [] { return kNow; });
}

bool isEmptyDocument(const RuzerevorovSettings &document)
{
	return document == RuzerevorovSettings();
}

void requireLoadedLayouts(const RuzerevorovSettings &document)
{
	for (const vrx::VerticalLayoutItem &item : document.verticalLayout.items) {
		require(!item.sourceName.trimmed().isEmpty(), "the vertical working layout has only sourced items");
	}
	require(document.verticalLayout.items.size() <= vrx::kMaxLayoutItems &&
			document.horizontalLayout.items.size() <= vrx::kMaxLayoutItems,
		"loaded layouts are normalised");
}

// The file of a save holds no secret, and every secret that was in memory sits in the store under a reference of
// the module's own that no other secret of the file names.
void requireSecretsMovedOut(const RuzerevorovSettings &document, const QJsonObject &saved,
			    const vrx::testing::FakeCredentialBackend &store)
{
	const QJsonArray targets = saved.value("targets"_L1).toArray();
	require(targets.size() == document.targets.size(), "every target is saved");
	QHash<QString, int> holders;
	for (const QJsonValue &target : targets) {
		for (const Secret &secret : kSecrets) {
			const QString reference =
				target.toObject().value(QLatin1StringView(secret.referenceKey)).toString().trimmed();
			holders[reference] += reference.isEmpty() ? 0 : 1;
		}
	}
	for (qsizetype i = 0; i < targets.size(); ++i) {
		const QJsonObject target = targets.at(i).toObject();
		for (const Secret &secret : kSecrets) {
			require(target.value(QLatin1StringView(secret.key)) == QJsonValue(QString()),
				"the saved file holds no secret");
			const QString value = document.targets.at(i).*secret.value;
			if (value.isEmpty()) {
				continue;
			}
			const QString reference = target.value(QLatin1StringView(secret.referenceKey)).toString();
			require(vrx::isManagedCredentialRef(reference), "secrets go under the module's own references");
			require(holders.value(reference.trimmed()) == 1,
				"no other secret of the file names the reference");
			require(store.secret(reference) == value.toUtf8(), "the secret is stored under its reference");
		}
	}
}

// The safety copy holds the previous file; where that file held plain secrets, it holds references instead under
// which the store keeps the same values.
void requireSafetyCopy(const QString &path, const QByteArray &input, const RuzerevorovSettings &loaded,
		       const vrx::testing::FakeCredentialBackend &store)
{
	bool plain = false;
	for (const OutputTarget &target : loaded.targets) {
		for (const Secret &secret : kSecrets) {
			plain = plain || !(target.*secret.value).isEmpty();
		}
	}
	if (!plain) {
		require(contents(path + u".bak"_s) == input, "the safety copy holds the previous file");
		return;
	}
	vrx::SettingsStore backup = storeAt(path + u".bak"_s);
	const RuzerevorovSettings copied = backup.load();
	require(backup.lastWarning().isEmpty(), "the safety copy loads without a warning");
	require(copied.targets.size() == loaded.targets.size(), "the safety copy keeps every target");
	for (qsizetype i = 0; i < loaded.targets.size(); ++i) {
		for (const Secret &secret : kSecrets) {
			require((copied.targets.at(i).*secret.value).isEmpty(), "the safety copy holds no secret");
			const QString value = loaded.targets.at(i).*secret.value;
			require(value.isEmpty() ||
					store.secret(copied.targets.at(i).*secret.reference) == value.toUtf8(),
				"the safety copy names where each secret is stored");
		}
	}
}

// Whether the save may refuse the document: only for a secret the credential store cannot hold.
bool holdsOversizedSecret(const RuzerevorovSettings &document)
{
	for (const OutputTarget &target : document.targets) {
		for (const Secret &secret : kSecrets) {
			if ((target.*secret.value).toUtf8().size() > vrx::maxCredentialBlobBytes()) {
				return true;
			}
		}
	}
	return false;
}

void exerciseValidFile(const QString &path, const QByteArray &input, const RuzerevorovSettings &loaded)
{
	requireLoadedLayouts(loaded);
	vrx::testing::FakeCredentialBackend store;
	vrx::SettingsStore saving = storeAt(path);
	QString error;
	if (!saving.save(loaded, &error)) {
		require(holdsOversizedSecret(loaded) &&
				error.startsWith(u"Failed to save secret to OS credential storage: Credential value is "
						 u"too large"_s),
			"a loaded document saves unless a secret is too large");
		require(contents(path) == input, "a failed save leaves the file as it was");
		require(store.references().isEmpty(), "a failed save leaves no credential behind");
		return;
	}
	requireSafetyCopy(path, input, loaded, store);
	const QByteArray first = contents(path);
	requireSecretsMovedOut(loaded, QJsonDocument::fromJson(first).object(), store);

	// What a save wrote loads without a warning, and saving that again writes the same bytes.
	vrx::SettingsStore again = storeAt(path);
	const RuzerevorovSettings reloaded = again.load();
	require(again.lastWarning().isEmpty(), "a saved file loads without a warning");
	require(reloaded.targets.size() == loaded.targets.size() &&
			reloaded.verticalScenes.size() == loaded.verticalScenes.size() &&
			reloaded.horizontalScenes.size() == loaded.horizontalScenes.size() &&
			reloaded.sceneLinks.size() == loaded.sceneLinks.size() &&
			reloaded.horizontalSceneLinks.size() == loaded.horizontalSceneLinks.size() &&
			reloaded.verticalLayout.items.size() == loaded.verticalLayout.items.size() &&
			reloaded.horizontalLayout.items.size() == loaded.horizontalLayout.items.size(),
		"a saved file loads every element back");
	require(again.save(reloaded), "a reloaded document saves");
	require(contents(path) == first, "a saved file loads back as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const QDir &dir = workFolder();
	emptyFolder(dir);
	vrx::testing::clearCapturedLog();
	const QString path = dir.filePath(u"vrx-ruzerevorov.json"_s);
	const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
	writeFile(path, input);

	vrx::testing::FakeCredentialBackend untouched;
	vrx::SettingsStore store = storeAt(path);
	const RuzerevorovSettings loaded = store.load();
	require(untouched.calls().isEmpty(), "a load never touches the credential store");

	const QString warning = store.lastWarning();
	if (warning.isEmpty()) {
		require(!store.savingDisabled(), "a clean load allows saving");
		require(contents(path) == input, "a clean load leaves the file as it was");
		exerciseValidFile(path, input, loaded);
	} else if (warning.startsWith(u"Invalid VRX settings ("_s)) {
		const QString preserved = dir.filePath(u"vrx-ruzerevorov.json.corrupt-20260102-030405-678.json"_s);
		require(isEmptyDocument(loaded) && !store.savingDisabled(), "an invalid file gives empty settings");
		require(!QFile::exists(path) && contents(preserved) == input, "an invalid file is preserved whole");
	} else {
		require(warning.startsWith(u"VRX settings use newer schema version "_s),
			"the only other warning is a newer schema");
		require(isEmptyDocument(loaded) && store.savingDisabled(), "a newer file gives empty settings");
		require(contents(path) == input, "a newer file is left as it was");
		require(!store.save(loaded) && contents(path) == input, "a newer file is never overwritten");
	}
	return 0;
}
