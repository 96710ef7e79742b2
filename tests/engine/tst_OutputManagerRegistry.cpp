// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/FakeCredentialBackend.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <core/CredentialStore.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// Name of the settings file inside the profile folder. settingsPath joins it to the temporary
// root, and the profile-change test looks for it under the second folder to show that nothing was
// written there.
constexpr char kSettingsFile[] = "vrx-ruzerevorov.json";

// Builds the saved JSON for one custom-platform target that points at kUnreachableServer and is
// named "Target <id>". The credential reference is written only when streamKeyRef is non-empty, so
// a call with just an id gives a target with no authCredentialRef key at all.
QJsonObject targetObject(const QString &id, const QString &streamKeyRef = QString())
{
	QJsonObject object{{u"id"_s, id},
			   {u"name"_s, QStringLiteral("Target %1").arg(id)},
			   {u"platformId"_s, u"custom"_s},
			   {u"serverUrl"_s, kUnreachableServer}};
	if (!streamKeyRef.isEmpty()) {
		object.insert(u"authCredentialRef"_s, streamKeyRef);
	}
	return object;
}

} // namespace

// The target registry against a temporary profile folder and the in-memory credential store.
class OutputManagerRegistryTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void loadGivesDuplicateIdsTheirOwnCredentials_data();
	void loadGivesDuplicateIdsTheirOwnCredentials();
	void loadDropsRelayClientFieldsAndTheirUnsharedCredentials_data();
	void loadDropsRelayClientFieldsAndTheirUnsharedCredentials();
	void loadRepairsRoutesAndLinks();
	void savesAreRefusedAfterTheProfileChanged_data();
	void savesAreRefusedAfterTheProfileChanged();
	void failedSavesUndoEveryChange_data();
	void failedSavesUndoEveryChange();
	void addGivesATakenIdAFreshOne();
	void editsDeleteOnlyCredentialsNoTargetUses_data();
	void editsDeleteOnlyCredentialsNoTargetUses();
	void editsOfBusyTargetsAreRefused();
	void removalDeletesOnlyUnsharedCredentials();
	void streamingTargetIsRemovedOnceItsOutputIsGone();
	void failedRemovalOfAStoppedOutputLeavesTheTargetStartable();
	void failedRemovalFoundByTheReleaseCheckStopsTheTargetWithItsMessage();
	void startsReadSecretsFromTheStore_data();
	void startsReadSecretsFromTheStore();

private:
	// Always the file under the temporary root, even when makeManager was pointed at a subfolder.
	// profile_ is renewed in init, so the path changes from one test to the next.
	QString settingsPath() const { return profile_->filePath(QString::fromLatin1(kSettingsFile)); }
	void writeSettings(const QJsonObject &root);
	QJsonObject readSettings() const;
	// The manager of the profile folder, as the host makes it at start-up.
	void makeManager(const QString &folder = QString());
	// Saves fail from now on: the safety copy cannot be written where a folder takes its name.
	void breakSaves()
	{
		// The old safety copy goes first. A file left at that path by an earlier save would keep
		// mkpath from putting the folder there.
		QFile::remove(settingsPath() + u".bak"_s);
		QVERIFY(QDir().mkpath(settingsPath() + u".bak"_s));
	}
	// Removing the folder lets the next save write its safety copy again. Tests call this before
	// asking for an operation a second time.
	void repairSaves() { QVERIFY(QDir(settingsPath() + u".bak"_s).removeRecursively()); }

	// Shared by every test function: started once in initTestCase and shut down once in
	// cleanupTestCase.
	std::unique_ptr<ObsInstance> obs_;
	// Renewed in init and dropped in cleanup, so no settings file or folder carries over between
	// tests or data rows.
	std::unique_ptr<QTemporaryDir> profile_;
	// In-memory secret store, renewed per test like the profile, so each row starts with only the
	// secrets it puts there itself.
	std::unique_ptr<FakeCredentialBackend> credentials_;
	// Not owning: it points into the FakeHostFrontend that manager_ owns. It stays valid only
	// until manager_ is reset or replaced.
	FakeHostFrontend *host_ = nullptr;
	// Made by makeManager, not by init, so a test can write the settings file or seed credentials
	// before the manager loads them.
	std::unique_ptr<OutputManager> manager_;
};

void OutputManagerRegistryTest::initTestCase()
{
	obs_ = std::make_unique<ObsInstance>(ObsVideo{320, 180, 30});
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
}

void OutputManagerRegistryTest::cleanupTestCase()
{
	// Shutting down first means the leak count read next covers every object the test functions
	// made. It must be zero here.
	obs_->shutdown();
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void OutputManagerRegistryTest::init()
{
	// Each test gets a fresh empty folder and store. Clearing the captured log makes logContains
	// and logCount see only this test's lines.
	profile_ = std::make_unique<QTemporaryDir>();
	credentials_ = std::make_unique<FakeCredentialBackend>();
	clearCapturedLog();
}

void OutputManagerRegistryTest::cleanup()
{
	// The manager goes first, before the credential backend and the folder it was made against.
	manager_.reset();
	credentials_.reset();
	profile_.reset();
}

void OutputManagerRegistryTest::writeSettings(const QJsonObject &root)
{
	// Overwrites the settings file with root. The QFile closes when it leaves scope, before
	// makeManager reads the file.
	QFile file(settingsPath());
	QVERIFY(file.open(QIODevice::WriteOnly));
	file.write(QJsonDocument(root).toJson());
}

QJsonObject OutputManagerRegistryTest::readSettings() const
{
	QFile file(settingsPath());
	// Returns an empty object when the file is missing, cannot be opened, or does not hold a JSON
	// object. This is why a non-empty result shows that a save happened.
	return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

void OutputManagerRegistryTest::makeManager(const QString &folder)
{
	// The host reports the given folder, or the temporary root when none is given, as the profile
	// folder the manager loads from and saves to.
	auto host = std::make_unique<FakeHostFrontend>();
	host->setProfileFolder(folder.isEmpty() ? profile_->path() : folder);
	// Taken before the move, since the manager owns the host afterwards.
	host_ = host.get();
	// Each call replaces any earlier manager. The system clock is passed as its time source.
	manager_ = std::make_unique<OutputManager>(std::move(host), &systemClockMs);
	OutputManagerTestAccess::closeCommentViewer(*manager_);
}

void OutputManagerRegistryTest::loadGivesDuplicateIdsTheirOwnCredentials_data()
{
	// The second target's id clashes with the first, either by repeating it or by being blank
	// after trimming. In the third row its repair cannot be saved.
	QTest::addColumn<QString>("secondId");
	QTest::addColumn<bool>("saveWorks");
	QTest::newRow("repeated id") << QStringLiteral("dup") << true;
	QTest::newRow("blank id") << QStringLiteral("  ") << true;
	QTest::newRow("save fails") << QStringLiteral("dup") << false;
}

void OutputManagerRegistryTest::loadGivesDuplicateIdsTheirOwnCredentials()
{
	QFETCH(QString, secondId);
	QFETCH(bool, saveWorks);
	// Both targets point at the one reference filed under "dup", which holds the only secret.
	const QString sharedRef = streamKeyCredentialRef(QStringLiteral("dup"));
	credentials_->put(sharedRef, "first-key");
	writeSettings({{u"schemaVersion"_s, 2},
		       {u"targets"_s, QJsonArray{targetObject(QStringLiteral("dup"), sharedRef),
						 targetObject(secondId, sharedRef)}}});
	if (!saveWorks) {
		// Broken before the manager exists, so the save that follows the id repair at load fails.
		breakSaves();
	}
	makeManager();

	const QList<OutputTarget> &targets = manager_->targets();
	QCOMPARE(targets.size(), 2);
	QCOMPARE(targets[0].id, QStringLiteral("dup"));
	QCOMPARE(targets[0].authCredentialRef, sharedRef);
	const QString newId = targets[1].id;
	// trimmed() makes the blank row fail too if the repair left only whitespace.
	QVERIFY(!newId.trimmed().isEmpty() && newId != QStringLiteral("dup"));
	QVERIFY(logContains(
		LogLevel::Warning,
		QStringLiteral("Reassigned duplicate or empty target id '%1' to '%2'.").arg(secondId, newId)));
	// The first target's secret is kept in every row, whatever happened to the second target.
	QCOMPARE(credentials_->secret(sharedRef), QByteArray("first-key"));
	if (saveWorks) {
		// Once saved, the renamed target has a reference of its own under its new id, holding a
		// copy of the shared secret.
		QCOMPARE(targets[1].authCredentialRef, streamKeyCredentialRef(newId));
		QCOMPARE(credentials_->secret(streamKeyCredentialRef(newId)), QByteArray("first-key"));
		// The secret stays in the store. Loading does not copy it into the target.
		QVERIFY(targets[1].streamKey.isEmpty());
		const QJsonArray saved = readSettings().value(u"targets"_s).toArray();
		// The repaired id reached the file, at the same position in the list.
		QCOMPARE(saved.at(1).toObject().value(u"id"_s).toString(), newId);
	} else {
		// When the save fails, the renamed target keeps the shared reference, and no credential is
		// made under the new id.
		QCOMPARE(targets[1].authCredentialRef, sharedRef);
		QVERIFY(targets[1].streamKey.isEmpty());
		QVERIFY(!credentials_->contains(streamKeyCredentialRef(newId)));
	}
}

void OutputManagerRegistryTest::loadDropsRelayClientFieldsAndTheirUnsharedCredentials_data()
{
	QTest::addColumn<bool>("shared");
	QTest::newRow("token of its own") << false;
	QTest::newRow("token shared with another target") << true;
}

void OutputManagerRegistryTest::loadDropsRelayClientFieldsAndTheirUnsharedCredentials()
{
	QFETCH(bool, shared);
	// The token exists in the store before loading, so the assertion below shows whether loading
	// deleted it.
	const QString tokenRef = oauthRefreshTokenCredentialRef(QStringLiteral("tw"));
	credentials_->put(tokenRef, "token");
	QJsonObject twitch = targetObject(QStringLiteral("tw"), streamKeyCredentialRef(QStringLiteral("tw")));
	twitch.insert(u"platformId"_s, u"twitch"_s);
	twitch.insert(u"authMode"_s, u"twitch-oauth"_s);
	twitch.insert(u"oauthClientId"_s, u"client"_s);
	twitch.insert(u"oauthRefreshTokenRef"_s, tokenRef);
	QJsonArray targets{twitch};
	// The second target names the same token reference. It is the only thing that changes whether
	// the token may be deleted.
	if (shared) {
		QJsonObject other = targetObject(QStringLiteral("yt"), streamKeyCredentialRef(QStringLiteral("yt")));
		other.insert(u"oauthRefreshTokenRef"_s, tokenRef);
		targets.append(other);
	}
	writeSettings({{u"targets"_s, targets}});
	makeManager();

	const OutputTarget *target = manager_->findTarget(QStringLiteral("tw"));
	QVERIFY(target->oauthClientId.isEmpty());
	QVERIFY(target->oauthRefreshTokenRef.isEmpty());
	// With a token of its own the credential is gone (false). When another target still names it,
	// it is kept (true).
	QCOMPARE(credentials_->contains(tokenRef), shared);
	// The cleared fields were written back to the file, not only cleared in memory.
	const QJsonObject saved = readSettings().value(u"targets"_s).toArray().at(0).toObject();
	QVERIFY(saved.value(u"oauthClientId"_s).toString().isEmpty());
}

void OutputManagerRegistryTest::loadRepairsRoutesAndLinks()
{
	QJsonObject target = targetObject(QStringLiteral("r"), streamKeyCredentialRef(QStringLiteral("r")));
	// The first two routes share the uuid "u1". The third has no uuid and a blank output scene
	// name.
	target.insert(u"sceneRoutes"_s,
		      QJsonArray{QJsonObject{{u"obsSceneName"_s, u" Main "_s},
					     {u"obsSceneUuid"_s, u"u1"_s},
					     {u"outputSceneName"_s, u"First"_s}},
				 QJsonObject{{u"obsSceneName"_s, u"Renamed main"_s},
					     {u"obsSceneUuid"_s, u"u1"_s},
					     {u"outputSceneName"_s, u"Second"_s}},
				 QJsonObject{{u"obsSceneName"_s, u"Other"_s}, {u"outputSceneName"_s, u" "_s}}});
	// The first two links name the same scene once trimmed. The third uses the templateId field,
	// and the fourth names no scene target at all.
	const QJsonArray links{
		QJsonObject{{u"sceneName"_s, u"Main"_s}, {u"verticalSceneId"_s, u"first"_s}},
		QJsonObject{{u"sceneName"_s, u" Main "_s}, {u"verticalSceneId"_s, u"last"_s}},
		QJsonObject{{u"sceneName"_s, u"Legacy"_s}, {u"templateId"_s, u"split"_s}},
		QJsonObject{{u"sceneName"_s, u"Nothing"_s}},
	};
	writeSettings({{u"targets"_s, QJsonArray{target}},
		       {u"sceneLinks"_s, links},
		       {u"horizontalSceneLinks"_s, QJsonArray{links.at(2)}}});
	makeManager();

	const QList<SceneRoute> routes = manager_->findTarget(QStringLiteral("r"))->sceneRoutes;
	// Only one route is left, from the first entry for u1, with its scene name trimmed. The
	// blank-output route is dropped.
	QCOMPARE(routes.size(), 1);
	QCOMPARE(routes[0].obsSceneName, QStringLiteral("Main"));
	QCOMPARE(routes[0].outputSceneName, QStringLiteral("First"));
	const QList<SceneLink> vertical = manager_->sceneLinks(EncoderGroup::Vertical);
	// The duplicate scene collapses to one link carrying the later entry's "last". "Nothing" is
	// dropped, which leaves two.
	QCOMPARE(vertical.size(), 2);
	QCOMPARE(vertical[0].sceneName, QStringLiteral("Main"));
	QCOMPARE(vertical[0].verticalSceneId, QStringLiteral("last"));
	QCOMPARE(vertical[1].sceneName, QStringLiteral("Legacy"));
	// The template link on the vertical canvas is moved to that canvas's active scene, and its
	// template id is cleared.
	QCOMPARE(vertical[1].verticalSceneId, manager_->canvasLayout(EncoderGroup::Vertical).activeSceneId());
	QVERIFY(vertical[1].templateId.isEmpty());
	const QList<SceneLink> horizontal = manager_->sceneLinks(EncoderGroup::HorizontalCanvas);
	QCOMPARE(horizontal.size(), 1);
	// On the horizontal canvas the same link keeps its template id.
	QCOMPARE(horizontal[0].templateId, QStringLiteral("split"));
	// The repaired vertical list was written back, with two entries instead of four.
	QCOMPARE(readSettings().value(u"sceneLinks"_s).toArray().size(), 2);
}

void OutputManagerRegistryTest::savesAreRefusedAfterTheProfileChanged_data()
{
	QTest::addColumn<QString>("loadedFolder");
	QTest::addColumn<QString>("currentFolder");
	QTest::addColumn<bool>("saved");
	QTest::newRow("same profile") << QStringLiteral("Profile") << QStringLiteral("Profile") << true;
	QTest::newRow("other profile") << QStringLiteral("Profile") << QStringLiteral("Other") << false;
	// Two folders on a file system that tells letter case apart.
	QTest::newRow("profile differing in case") << QStringLiteral("Profile") << QStringLiteral("profile") << false;
}

void OutputManagerRegistryTest::savesAreRefusedAfterTheProfileChanged()
{
	QFETCH(QString, loadedFolder);
	QFETCH(QString, currentFolder);
	QFETCH(bool, saved);
	// Both folders are made under the temporary root. In the same-profile row they are one folder.
	QVERIFY(QDir(profile_->path()).mkpath(loadedFolder) && QDir(profile_->path()).mkpath(currentFolder));
	makeManager(profile_->filePath(loadedFolder));
	// Added while the host still reports the loaded folder, so this save goes through in every
	// row.
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("t"), kUnreachableServer, QStringLiteral("key"))));
	// The profile changes under the manager without a reload. Only the next save can notice it.
	host_->setProfileFolder(profile_->filePath(currentFolder));
	QSignalSpy messages(manager_.get(), &OutputManager::statusMessage);

	// A change that must be saved. When the save is blocked, the change is undone.
	manager_->setTargetEnabled(QStringLiteral("t"), false);

	// Example: in the "other profile" row the save is blocked, so the target stays enabled and
	// enabled == !saved == true.
	QCOMPARE(manager_->findTarget(QStringLiteral("t"))->enabled, !saved);
	const QString blocked = QStringLiteral(
		"OBS profile changed before VRX settings were reloaded. The save was blocked to protect both profiles.");
	QCOMPARE(messages.contains(QVariantList{blocked}), !saved);
	QCOMPARE(logContains(LogLevel::Error, blocked), !saved);
	// Besides being refused, the blocked save left no settings file in the new profile's folder.
	if (!saved) {
		QVERIFY(!QFile::exists(
			QDir(profile_->filePath(currentFolder)).filePath(QString::fromLatin1(kSettingsFile))));
	}
}

void OutputManagerRegistryTest::failedSavesUndoEveryChange_data()
{
	QTest::addColumn<QString>("operation");
	// For add and remove the last message must be that operation's own text. Edit and disable have
	// none, so only the general save-failure prefix is checked for them.
	QTest::addColumn<QString>("message");
	QTest::newRow("add") << QStringLiteral("add")
			     << QStringLiteral("Failed to add target. Settings were not changed.");
	QTest::newRow("edit") << QStringLiteral("edit") << QString();
	QTest::newRow("disable") << QStringLiteral("disable") << QString();
	QTest::newRow("remove") << QStringLiteral("remove")
				<< QStringLiteral("Failed to remove target. Settings were not changed.");
}

void OutputManagerRegistryTest::failedSavesUndoEveryChange()
{
	QFETCH(QString, operation);
	QFETCH(QString, message);
	makeManager();
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("a"), kUnreachableServer, QStringLiteral("key-a"))));
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("b"), kUnreachableServer, QStringLiteral("key-b"))));
	// Taken after both adds have been saved and before saves break. The failed operation must
	// return to exactly this state.
	const QList<OutputTarget> before = manager_->targets();
	const QByteArray fileBefore = QJsonDocument(readSettings()).toJson();
	breakSaves();
	QSignalSpy messages(manager_.get(), &OutputManager::statusMessage);
	QSignalSpy changes(manager_.get(), &OutputManager::targetsChanged);

	if (operation == u"add") {
		QVERIFY(!manager_->addTarget(
			manualTarget(QStringLiteral("c"), kUnreachableServer, QStringLiteral("k"))));
	} else if (operation == u"edit") {
		QVERIFY(!manager_->applyTargetEdit(QStringLiteral("a"),
						   [](OutputTarget &target) { target.name = QStringLiteral("New"); }));
		QVERIFY(logContains(LogLevel::Warning, QStringLiteral("Target UI edit could not be saved: a")));
	} else if (operation == u"disable") {
		manager_->setTargetEnabled(QStringLiteral("a"), false);
	} else {
		manager_->requestTargetRemoval(QStringLiteral("a"));
	}

	// Memory and file both match the snapshot, so every change was undone.
	QCOMPARE(manager_->targets(), before);
	QCOMPARE(QJsonDocument(readSettings()).toJson(), fileBefore);
	// targetsChanged fired at least once even though nothing ended up different.
	QVERIFY(changes.count() > 0);
	// The first message reports the save failure. Any operation-specific text comes after it.
	QVERIFY(messages.first().value(0).toString().startsWith(u"Failed to save VRX settings: "_s));
	if (!message.isEmpty()) {
		QCOMPARE(messages.last().value(0).toString(), message);
	}
	// A removal whose save failed is not left pending.
	QVERIFY(!manager_->isRemovalPending(QStringLiteral("a")));
}

void OutputManagerRegistryTest::addGivesATakenIdAFreshOne()
{
	makeManager();
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("same"), kUnreachableServer, QStringLiteral("one"))));
	// The second add succeeds under a fresh id instead of being refused.
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("same"), kUnreachableServer, QStringLiteral("two"))));
	QCOMPARE(manager_->targets().size(), 2);
	QCOMPARE(manager_->targets()[0].id, QStringLiteral("same"));
	const QString freshId = manager_->targets()[1].id;
	QVERIFY(freshId != QStringLiteral("same") && !freshId.isEmpty());
	// The secrets went to the store under each target's own reference, not into the file.
	QCOMPARE(credentials_->secret(streamKeyCredentialRef(QStringLiteral("same"))), QByteArray("one"));
	// Each secret is filed under its own target's reference.
	QCOMPARE(credentials_->secret(streamKeyCredentialRef(freshId)), QByteArray("two"));
	QCOMPARE(manager_->targets()[1].authCredentialRef, streamKeyCredentialRef(freshId));
	QVERIFY(!readSettings().isEmpty());
	// The file exists, yet the second secret's text appears nowhere in it.
	QVERIFY(!QJsonDocument(readSettings()).toJson().contains("two"));
}

void OutputManagerRegistryTest::editsDeleteOnlyCredentialsNoTargetUses_data()
{
	QTest::addColumn<QString>("oldReference");
	QTest::addColumn<bool>("sharedWithOther");
	QTest::addColumn<bool>("deleted");
	// Rows: the old reference is a's own; it is shared with target b; or it lies outside the
	// managed namespace. Only the first row expects the old credential to be deleted.
	QTest::newRow("own reference") << streamKeyCredentialRef(QStringLiteral("a")) << false << true;
	QTest::newRow("reference another target uses") << streamKeyCredentialRef(QStringLiteral("a")) << true << false;
	QTest::newRow("foreign reference") << QStringLiteral("Other App/key") << false << false;
}

void OutputManagerRegistryTest::editsDeleteOnlyCredentialsNoTargetUses()
{
	QFETCH(QString, oldReference);
	QFETCH(bool, sharedWithOther);
	QFETCH(bool, deleted);
	const QString newReference = streamKeyCredentialRef(QStringLiteral("elsewhere"));
	credentials_->put(oldReference, "old");
	// Both secrets are present before the edit, so any deletion shows up in the store.
	credentials_->put(newReference, "new");
	makeManager();
	OutputTarget target = manualTarget(QStringLiteral("a"), kUnreachableServer, QString());
	target.authCredentialRef = oldReference;
	QVERIFY(manager_->addTarget(target));
	// When sharing, b has no key and names a's old reference. Otherwise it has its own key "b" and
	// no reference.
	OutputTarget other =
		manualTarget(QStringLiteral("b"), kUnreachableServer, sharedWithOther ? QString() : u"b"_s);
	other.authCredentialRef = sharedWithOther ? oldReference : QString();
	QVERIFY(manager_->addTarget(other));

	// Besides the reference, the edit tries to change the id, the status and the status message.
	// The assertions below expect all three to be ignored or reset.
	QVERIFY(manager_->applyTargetEdit(QStringLiteral("a"), [&](OutputTarget &edited) {
		edited.authCredentialRef = newReference;
		edited.id = QStringLiteral("not-an-edit");
		edited.status = TargetStatus::Live;
		edited.statusMessage = QStringLiteral("A message from when the dialog opened");
	}));

	// Still found under "a", so the id change did not take.
	const OutputTarget *edited = manager_->findTarget(QStringLiteral("a"));
	QVERIFY(edited);
	QCOMPARE(edited->status, TargetStatus::Stopped);
	QCOMPARE(edited->statusMessage, QString());
	QCOMPARE(edited->authCredentialRef, newReference);
	// Deleted only when no other target uses it and it lies inside the namespace.
	QCOMPARE(credentials_->contains(oldReference), !deleted);
	QCOMPARE(credentials_->secret(newReference), QByteArray("new"));
	QVERIFY(logContains(LogLevel::Info, QStringLiteral("Target UI edit saved: a")));
	// The refusal warning is expected only when the old reference is not a managed one, which here
	// is the foreign row.
	QCOMPARE(logContains(LogLevel::Warning,
			     QStringLiteral("Refusing to delete a credential outside the VRX namespace.")),
		 !isManagedCredentialRef(oldReference));
}

void OutputManagerRegistryTest::editsOfBusyTargetsAreRefused()
{
	makeManager();
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("a"), kUnreachableServer, QStringLiteral("key-a"))));
	QSignalSpy messages(manager_.get(), &OutputManager::statusMessage);
	// Marks target a as connecting without starting any output, which is enough to make it busy.
	manager_->setRuntimeState(QStringLiteral("a"), 0, OutputState::Connecting, QStringLiteral("Connecting"), 0);

	QVERIFY(!manager_->applyTargetEdit(QStringLiteral("a"),
					   [](OutputTarget &target) { target.name = QStringLiteral("New"); }));

	QCOMPARE(manager_->findTarget(QStringLiteral("a"))->name, QStringLiteral("Target a"));
	QCOMPARE(messages.last().value(0).toString(), QStringLiteral("Stop this target before editing its settings."));
	// An unknown id is refused as well, and the edit callback is given nothing to act on.
	QVERIFY(!manager_->applyTargetEdit(QStringLiteral("nobody"), [](OutputTarget &) {}));
}

void OutputManagerRegistryTest::removalDeletesOnlyUnsharedCredentials()
{
	makeManager();
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("a"), kUnreachableServer, QStringLiteral("key-a"))));
	OutputTarget sharing = manualTarget(QStringLiteral("b"), kUnreachableServer, QString());
	// b has no key of its own and names a's reference.
	sharing.authCredentialRef = streamKeyCredentialRef(QStringLiteral("a"));
	QVERIFY(manager_->addTarget(sharing));
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("c"), kUnreachableServer, QStringLiteral("key-c"))));

	// Neither target is running, so both removals complete at once.
	manager_->requestTargetRemoval(QStringLiteral("a"));
	manager_->requestTargetRemoval(QStringLiteral("c"));

	QCOMPARE(manager_->targets().size(), 1);
	// a's credential survives because b still names it. c's credential had no other user and is
	// deleted.
	QVERIFY(credentials_->contains(streamKeyCredentialRef(QStringLiteral("a"))));
	QVERIFY(!credentials_->contains(streamKeyCredentialRef(QStringLiteral("c"))));
	QCOMPARE(readSettings().value(u"targets"_s).toArray().size(), 1);
}

void OutputManagerRegistryTest::streamingTargetIsRemovedOnceItsOutputIsGone()
{
	makeManager();
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("a"), kUnreachableServer, QStringLiteral("key-a"))));
	// The server cannot be reached, so the output is still trying to connect when removal is asked
	// for.
	QVERIFY(manager_->startTarget(QStringLiteral("a")));
	QSignalSpy messages(manager_.get(), &OutputManager::statusMessage);

	manager_->requestTargetRemoval(QStringLiteral("a"));
	QVERIFY(messages.contains(QVariantList{QStringLiteral("Stopping target before removal.")}));
	// The output is still trying to connect: the target waits for it.
	QVERIFY(manager_->findTarget(QStringLiteral("a")));
	QVERIFY(manager_->isRemovalPending(QStringLiteral("a")));
	// While the removal is pending, edits and starts are both refused.
	QVERIFY(!manager_->applyTargetEdit(QStringLiteral("a"), [](OutputTarget &) {}));
	QCOMPARE(messages.last().value(0).toString(), QStringLiteral("Target removal is pending."));
	QVERIFY(!manager_->startTarget(QStringLiteral("a")));
	// Removal finishes only once the output is gone. The credential goes with it.
	QVERIFY(waitUntil([&] { return manager_->targets().isEmpty(); }, 15000));
	QVERIFY(!manager_->isRemovalPending(QStringLiteral("a")));
	QVERIFY(!credentials_->contains(streamKeyCredentialRef(QStringLiteral("a"))));
}

void OutputManagerRegistryTest::failedRemovalOfAStoppedOutputLeavesTheTargetStartable()
{
	makeManager();
	QVERIFY(manager_->addTarget(manualTarget(QStringLiteral("a"), kUnreachableServer, QStringLiteral("key-a"))));
	QVERIFY(manager_->startTarget(QStringLiteral("a")));
	// Broken after the start, so only the removal's save fails.
	breakSaves();
	manager_->requestTargetRemoval(QStringLiteral("a"));
	// The output is released, but the removal cannot be saved.
	QVERIFY(waitUntil([&] { return !manager_->findRuntime(QStringLiteral("a")); }, 15000));

	const OutputTarget *target = manager_->findTarget(QStringLiteral("a"));
	QVERIFY(target);
	// The target is not left stuck in Stopping, so it can be started again. The removal stays
	// pending.
	QVERIFY(target->status != TargetStatus::Stopping);
	QVERIFY(manager_->runtimeStatus(QStringLiteral("a")).outputState != OutputState::Stopping);
	QVERIFY(manager_->isRemovalPending(QStringLiteral("a")));

	// Asked again once the file can be written, the removal goes through.
	repairSaves();
	// The output is already gone, so this second request completes at once.
	manager_->requestTargetRemoval(QStringLiteral("a"));
	QVERIFY(!manager_->findTarget(QStringLiteral("a")));
	QVERIFY(!manager_->isRemovalPending(QStringLiteral("a")));
}

void OutputManagerRegistryTest::failedRemovalFoundByTheReleaseCheckStopsTheTargetWithItsMessage()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	// Made against the temporary root, so breakSaves and settingsPath reach the same file as this
	// manager.
	StreamingManager streaming(profile_->path());
	OutputManager &manager = streaming.manager;
	QVERIFY(streaming.startLive(manualTarget(QStringLiteral("a"), server.serverUrl(), QStringLiteral("key-a"))));
	// Saved while saves still work, so the file holds the target before they break.
	QVERIFY(manager.saveSettings());
	breakSaves();
	// The output's "stop" may reach the manager after the one-second check has found the output gone and
	// released it; the check alone must then leave the target stopped. Here "stop" comes last: the output's
	// handlers are dropped and the test delivers it once the runtime is gone.
	OutputRuntime *runtime = manager.findRuntime(QStringLiteral("a"));
	// Both are read while the runtime exists. They are needed after it is gone to deliver the late
	// stop.
	const obs_output_t *output = runtime->output;
	const quint64 session = runtime->session;
	// With its handlers cleared, the host's own stop never reaches the manager. The release check
	// alone has to end the target.
	runtime->outputSignals.clear();
	QSignalSpy messages(&manager, &OutputManager::statusMessage);

	manager.requestTargetRemoval(QStringLiteral("a"));
	QVERIFY(streaming.waitForReleased(QStringLiteral("a")));

	const QString kept = QStringLiteral("Failed to remove target. Settings were not changed.");
	QVERIFY(messages.contains(QVariantList{kept}));
	const OutputTarget *target = manager.findTarget(QStringLiteral("a"));
	QVERIFY(target);
	// Stopped rather than Stopping, with the removal failure as its message, set by the check
	// alone.
	QCOMPARE(target->status, TargetStatus::Stopped);
	QCOMPARE(target->statusMessage, kept);
	QVERIFY(manager.isRemovalPending(QStringLiteral("a")));
	// The late "stop" finds no runtime and leaves the reason as it is.
	manager.handleOutputStopped(output, session, OBS_OUTPUT_SUCCESS, QString());
	QCOMPARE(target->status, TargetStatus::Stopped);
	QCOMPARE(target->statusMessage, kept);
	// The release also ended the stream at the server.
	QVERIFY(server.waitForStreamGone(QStringLiteral("key-a"), StreamingManager::kWaitMs));
}

void OutputManagerRegistryTest::startsReadSecretsFromTheStore_data()
{
	QTest::addColumn<QString>("reference");
	QTest::addColumn<QByteArray>("stored");
	QTest::addColumn<QString>("failure");
	// Rows: a stored managed key; a foreign reference whose secret exists but must not be read;
	// and a managed reference with nothing stored, whose error text follows the expected prefix.
	QTest::newRow("stored key") << streamKeyCredentialRef(QStringLiteral("s")) << QByteArray("secret") << QString();
	QTest::newRow("foreign reference") << QStringLiteral("Other App/key") << QByteArray("secret")
					   << QStringLiteral("Saved stream key reference is outside the VRX credential "
							     "namespace.");
	QTest::newRow("missing credential") << streamKeyCredentialRef(QStringLiteral("s")) << QByteArray()
					    << QStringLiteral("Failed to read saved stream key: ");
}

void OutputManagerRegistryTest::startsReadSecretsFromTheStore()
{
	QFETCH(QString, reference);
	QFETCH(QByteArray, stored);
	QFETCH(QString, failure);
	// An empty value means no credential is put, which gives the missing-credential row.
	if (!stored.isEmpty()) {
		credentials_->put(reference, stored);
	}
	writeSettings({{u"targets"_s, QJsonArray{targetObject(QStringLiteral("s"), reference)}}});
	makeManager();
	// Loading leaves the key empty. Only a start reads it.
	QVERIFY(manager_->findTarget(QStringLiteral("s"))->streamKey.isEmpty());

	const bool started = manager_->startTarget(QStringLiteral("s"));

	const OutputTarget *target = manager_->findTarget(QStringLiteral("s"));
	QCOMPARE(started, failure.isEmpty());
	if (failure.isEmpty()) {
		// On success the stored bytes become the key as UTF-8.
		QCOMPARE(target->streamKey, QString::fromUtf8(stored));
	} else {
		// On failure no key is kept, the target shows Error with the reason, and no runtime is
		// made.
		QVERIFY(target->streamKey.isEmpty());
		QCOMPARE(target->status, TargetStatus::Error);
		QVERIFY2(target->statusMessage.startsWith(failure), qPrintable(target->statusMessage));
		QVERIFY(!manager_->findRuntime(QStringLiteral("s")));
	}
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(OutputManagerRegistryTest)
#include "tst_OutputManagerRegistry.moc"
