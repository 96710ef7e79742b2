/*
 * Tests the settings store from end to end: where it places its file, how a load checks a file and
 * then accepts it, moves it aside or disables saving, and how a save puts secrets into the
 * credential backend and writes the file beside a backup copy. init gives every test function a
 * fresh temporary folder and an empty captured log. The helper storeAt builds stores with a fixed
 * clock, so the name of a preserved file can be predicted. Tests that involve secrets declare a
 * FakeCredentialBackend and check the calls it recorded. Started with --save-loop and a path, the
 * same executable becomes the child process that the crash test kills in the middle of a save.
 */
#include <core/CredentialStore.hpp>
#include <core/SettingsStore.hpp>
#include <tests/fixtures/FakeCredentialBackend.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include <sys/resource.h>

using namespace vrx;
using namespace Qt::StringLiterals;
using vrx::testing::FakeCredentialBackend;
using vrx::testing::LogLevel;
using Operation = FakeCredentialBackend::Operation;

namespace {

// The name the store adds to a profile folder; the location rows spell it out literally, so the
// two must change together.
const QString kFileName = u"vrx-ruzerevorov.json"_s;
// The fixed clock that storeAt passes to every store, so the stamp in the name of a preserved
// invalid file is known in advance.
const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5, 678), QTimeZone::UTC);
// kNow in the form the store stamps into a preserved file's name, down to the millisecond;
// preservedPath builds the expected names from it.
const QString kStamp = u"20260102-030405-678"_s;
// The exact warning and save error when neither location callback gives anything; the tests
// compare it whole, so any change to the wording must be made here too.
const QString kNoLocation = u"VRX settings have no location: OBS reported neither a profile folder nor a module "
			    u"configuration folder. Saving is disabled."_s;
// A reference in a form the store does not treat as one of its own. The reference tests expect it
// to be replaced by the standard reference when a secret is written, and left alone when the
// secret is empty.
const QString kForeignRef = u"git:https://example.net"_s;

// What stands in the way of a save in the tests of its file failures.
enum class Obstacle {
	// The settings file's parent folder exists as a plain file, so nothing can be created under
	// it.
	FolderIsAFile,
	// A folder stands where the settings file should be, so the previous file cannot be read for
	// the copy.
	FileIsAFolder,
	// A folder stands at the backup path, so the copy cannot be opened for writing.
	BackupIsAFolder,
	// The file size limit is below the size of the current file, so writing the copy fails.
	DiskFullForTheCopy,
	// The limit lets the small current file be copied, but the large new document runs past it.
	DiskFullForTheNewFile,
	// Small enough that the file API holds it back until the file is committed.
	DiskFullForASmallNewFile,
};

// Wraps a backend message the way the store reports a failed credential operation as its save
// error.
QString secretFailure(const QString &error)
{
	return u"Failed to save secret to OS credential storage: %1"_s.arg(error);
}

// Passes no location callbacks, so only the given path counts, and passes the fixed clock, so
// preserved names carry kStamp.
SettingsStore storeAt(const QString &path)
{
	return SettingsStore(path, {}, [] { return kNow; });
}

// Reads a file whole. A missing file, a folder or an empty file all give an empty array, so those
// cases compare alike.
QByteArray contents(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates or truncates the file. A failing check here returns from this helper only; the failure
// is still recorded for the running test.
void writeFile(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
	QCOMPARE(file.write(bytes), bytes.size());
}

// Parses the file as JSON; a missing or unparsable file gives an empty object.
QJsonObject savedRoot(const QString &path)
{
	return QJsonDocument::fromJson(contents(path)).object();
}

// The saved object of the target at the given index, in file order; an index out of range gives an
// empty object.
QJsonObject savedTarget(const QString &path, qsizetype index)
{
	return savedRoot(path).value("targets"_L1).toArray().at(index).toObject();
}

// A minimal target whose name comes from its id: "t1" becomes "Target t1". The load rows spell
// these names out.
OutputTarget target(const QString &id)
{
	OutputTarget record;
	record.id = id;
	record.name = u"Target "_s + id;
	return record;
}

// A document of every kind of content, as a user's settings would hold it.
RuzerevorovSettings fullDocument()
{
	RuzerevorovSettings document;
	// A manual target with a stream key and a scene route.
	OutputTarget manual = target(u"t1"_s);
	manual.streamKey = u"live_key_1"_s;
	manual.serverUrl = u"rtmp://live.example.net/app"_s;
	manual.sceneRoutes = {{u"Intro"_s, u"u1"_s, u"Intro Vertical"_s, u"u2"_s}};
	// An OAuth target with all three secrets. Its refresh-token reference is already the standard
	// one.
	OutputTarget youtube = target(u"t2"_s);
	youtube.platformId = u"youtube"_s;
	youtube.authMode = AuthMode::YouTubeOAuth;
	youtube.authAccountName = u"channel@example.net"_s;
	youtube.oauthClientId = u"client-id"_s;
	youtube.oauthClientSecret = u"s3cret-of-the-client"_s;
	youtube.oauthRefreshToken = u"r3fresh-t0ken"_s;
	// Set in advance, so the load after the save must give back exactly this reference.
	youtube.oauthRefreshTokenRef = oauthRefreshTokenCredentialRef(u"t2"_s);
	youtube.encoderGroup = EncoderGroup::Vertical;
	document.targets = {manual, youtube};

	// An item that uses every geometry field, with a fractional width, so that rounding in the
	// file shows.
	VerticalLayoutItem camera;
	camera.id = u"i1"_s;
	camera.sourceName = u"Camera"_s;
	camera.rect = QRectF(10, 20, 300.5, 400);
	camera.crop = QRectF(1, 2, 3, 4);
	camera.fitMode = FitMode::Fit;
	document.verticalLayout.items = {camera};
	// The vertical scene holds a copy of the working layout as it stands here.
	document.verticalScenes = {{u"v1"_s, u"Talk"_s, document.verticalLayout}};
	document.activeVerticalSceneId = u"v1"_s;
	document.followObsScene = true;
	document.sceneLinks = {{u"Intro"_s, u"u1"_s, u"v1"_s, QString()}};
	// A copy without a source name for the horizontal layout; the load rows show that horizontal
	// layouts keep sourceless items.
	VerticalLayoutItem sourceless = camera;
	sourceless.id = u"i2"_s;
	sourceless.sourceName.clear();
	document.horizontalLayout.items = {sourceless};
	document.horizontalScenes = {{u"h1"_s, u"Wide"_s, document.horizontalLayout}};
	document.activeHorizontalSceneId = u"h1"_s;
	document.horizontalFollowObsScene = true;
	// A link with neither a scene uuid nor a template id.
	document.horizontalSceneLinks = {{u"Game"_s, QString(), u"h1"_s, QString()}};
	return document;
}

// What a load gives back after a save of the document: no secret, and the references the file recorded.
RuzerevorovSettings asStored(RuzerevorovSettings document)
{
	// assignSecretCredentialRefs fills in the reference of each secret, then the plain values are
	// cleared. The result is what a later load is compared against.
	assignSecretCredentialRefs(document.targets);
	for (OutputTarget &record : document.targets) {
		record.streamKey.clear();
		record.oauthClientSecret.clear();
		record.oauthRefreshToken.clear();
	}
	return document;
}

// A load that must protect its file: the warning is logged as an error and every save fails with it,
// touching no credential.
void requireSavingRefused(SettingsStore &store, const QString &warning, const FakeCredentialBackend &secrets)
{
	// The warning must match exactly, and be logged at error level.
	QCOMPARE(store.lastWarning(), warning);
	QVERIFY(store.savingDisabled());
	QVERIFY(vrx::testing::logContains(LogLevel::Error, warning));
	QString error;
	// Even a document full of secrets must be refused before the backend is touched.
	QVERIFY(!store.save(fullDocument(), &error));
	QCOMPARE(error, warning);
	QVERIFY(secrets.calls().isEmpty());
}

// Stands in for whatever can happen to the folder while the secrets are stored: runs the action once, right
// after the first credential write went through, and otherwise passes every call to the fake store.
class InterruptingBackend final : public CredentialBackend {
public:
	// On construction, installs itself as the credential backend and remembers the one it
	// replaced; the destructor puts that one back. It must therefore outlive the save it
	// interrupts.
	InterruptingBackend(FakeCredentialBackend &store, std::function<void()> action)
		: store_(store),
		  action_(std::move(action)),
		  previous_(setCredentialBackend(this))
	{
	}
	~InterruptingBackend() override { setCredentialBackend(previous_); }
	// A copy would install the backend, or restore the previous one, a second time.
	InterruptingBackend(const InterruptingBackend &) = delete;
	InterruptingBackend &operator=(const InterruptingBackend &) = delete;

	CredentialBackendResult read(const std::u16string &reference, std::string &secret) override
	{
		return store_.read(reference, secret);
	}
	CredentialBackendResult write(const std::u16string &reference, const std::string &secret) override
	{
		// The write goes through before the action runs, so the credential is already stored when
		// the action changes the folder.
		const CredentialBackendResult result = store_.write(reference, secret);
		if (action_) {
			// std::exchange empties action_ before calling it, so the action runs at most once,
			// even if it causes further writes.
			std::exchange(action_, {})();
		}
		return result;
	}
	// Removals go straight through, so the undo a failed save performs reaches the fake store.
	CredentialBackendResult remove(const std::u16string &reference) override { return store_.remove(reference); }

private:
	FakeCredentialBackend &store_;
	std::function<void()> action_;
	CredentialBackend *previous_;
};

// A full disk, which root cannot be denied otherwise: writes past `bytes` in any file fail with EFBIG.
class FileSizeLimit {
public:
	// Lowers the soft RLIMIT_FSIZE of the whole process and keeps the hard limit. It ignores
	// SIGXFSZ, so a write past the limit fails with an error instead of ending the process.
	explicit FileSizeLimit(rlim_t bytes)
	{
		// The old limit is saved before being changed, so the destructor can put it back.
		getrlimit(RLIMIT_FSIZE, &previous_);
		previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
		// rlim_cur becomes the given number of bytes. rlim_max stays as it was, which lets the
		// destructor raise the soft limit again.
		const rlimit limit{bytes, previous_.rlim_max};
		setrlimit(RLIMIT_FSIZE, &limit);
	}
	// Puts back the old limit and the old signal handler; the tests scope the object to the save
	// alone.
	~FileSizeLimit()
	{
		setrlimit(RLIMIT_FSIZE, &previous_);
		std::signal(SIGXFSZ, previousHandler_);
	}
	// Copying would restore the limit and the handler twice.
	FileSizeLimit(const FileSizeLimit &) = delete;
	FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
	rlimit previous_{};
	void (*previousHandler_)(int) = nullptr;
};

// A file of an older version: its secrets in plain text, one target naming another program's credential, and a
// field this version does not know.
const QByteArray kPlainSecretsFile =
	R"({"targets": [{"id": "t1", "name": "Main", "streamKey": "live_key_1", )"
	R"("authCredentialRef": "git:https://example.net"}, {"id": "t2", "name": "Channel", )"
	R"("oauthClientSecret": "s3cret-of-the-client", "oauthRefreshToken": "r3fresh-t0ken"}], )"
	R"("followObsScene": true, "laterField": "kept"})";
// The plain values in kPlainSecretsFile; no save may leave any of them in the new file or in its
// copy.
const QList<QByteArray> kPlainSecrets{"live_key_1", "s3cret-of-the-client", "r3fresh-t0ken"};

// MARK: - The save loop killed by the crash test

const QString kGenerationPrefix = u"generation "_s;
// generationOf rejects a document with any other counts, so a file with a truncated list shows as
// broken.
constexpr int kLoopTargets = 120;
constexpr int kLoopItems = 200;
// If the loop is never killed, it ends on its own after this many saves or this many milliseconds,
// whichever comes first.
constexpr int kLoopMaxSaves = 5000;
constexpr int kLoopMaxMilliseconds = 60000;

// Large enough that a save takes a while, so that kills land in every step of it; every part names the
// generation, so a file mixed from two saves shows.
RuzerevorovSettings loopDocument(qint64 generation)
{
	RuzerevorovSettings document;
	const QString name = kGenerationPrefix + QString::number(generation);
	for (int i = 0; i < kLoopTargets; ++i) {
		OutputTarget record = target(u"t%1"_s.arg(i));
		record.name = name;
		// The key changes with every generation, so every save has a new secret to write.
		record.streamKey = u"key %1 %2"_s.arg(generation).arg(i);
		document.targets.append(record);
	}
	for (int i = 0; i < kLoopItems; ++i) {
		VerticalLayoutItem item;
		item.id = u"i%1"_s.arg(i);
		item.sourceName = name;
		document.verticalLayout.items.append(item);
	}
	// The active scene id carries the generation number that generationOf reads.
	document.activeVerticalSceneId = name;
	return document;
}

// The generation a loop document names throughout; -1 when its parts disagree or name none.
qint64 generationOf(const RuzerevorovSettings &document)
{
	const QString name = document.activeVerticalSceneId;
	// Without the prefix, no generation can be read.
	if (!name.startsWith(kGenerationPrefix)) {
		return -1;
	}
	// A single target or item that names another generation marks the file as mixed from two
	// saves.
	for (const OutputTarget &record : document.targets) {
		if (record.name != name) {
			return -1;
		}
	}
	for (const VerticalLayoutItem &item : document.verticalLayout.items) {
		if (item.sourceName != name) {
			return -1;
		}
	}
	// Checked after the names, so an extra or a missing part still counts as a broken file.
	if (document.targets.size() != kLoopTargets || document.verticalLayout.items.size() != kLoopItems) {
		return -1;
	}
	// For example, "generation 42" gives 42.
	return name.mid(kGenerationPrefix.size()).toLongLong();
}

// Loads the file at `path`, then saves ever newer generations until killed (or until its bounds run out),
// reporting each save on its standard output.
int runSaveLoop(const QString &path)
{
	FakeCredentialBackend secrets;
	SettingsStore store(path);
	const RuzerevorovSettings loaded = store.load();
	// A warning means the last kill left a file the store rejected or moved aside; the loop stops
	// with code 2 instead of saving over it.
	if (!store.lastWarning().isEmpty()) {
		qCritical("%s", qPrintable(store.lastWarning()));
		return 2;
	}
	// Carries on from the generation of the loaded file, so the numbers keep rising from one round
	// to the next; an empty file starts from 0.
	qint64 generation = loaded.targets.isEmpty() ? 0 : generationOf(loaded);
	QElapsedTimer clock;
	clock.start();
	for (int saves = 0; saves < kLoopMaxSaves && clock.elapsed() < kLoopMaxMilliseconds; ++saves) {
		QString error;
		// Pre-increment: the first save of this run writes one more than the loaded generation.
		if (!store.save(loopDocument(++generation), &error)) {
			qCritical("%s", qPrintable(error));
			return 3;
		}
		// One line for each completed save; the parent counts these lines to time a save and to
		// know that saves have landed.
		std::printf("saved %lld\n", static_cast<long long>(generation));
		// Flushed at once, because standard output into a pipe is buffered, and the parent is
		// waiting for each line.
		std::fflush(stdout);
	}
	return 0;
}

} // namespace

namespace vrx {

// Found by QCOMPARE through argument-dependent lookup, so that a failing comparison shows both documents.
char *toString(const RuzerevorovSettings &document)
{
	QJsonArray targets;
	for (const OutputTarget &record : document.targets) {
		// Uses the store's own JSON converters, so the printout shows the fields as the file
		// would.
		targets.append(targetToJson(record));
	}
	QJsonObject root{{"targets"_L1, targets},
			 {"verticalLayout"_L1, layoutToJson(document.verticalLayout)},
			 {"horizontalLayout"_L1, layoutToJson(document.horizontalLayout)},
			 {"activeVerticalSceneId"_L1, document.activeVerticalSceneId},
			 {"activeHorizontalSceneId"_L1, document.activeHorizontalSceneId},
			 {"followObsScene"_L1, document.followObsScene},
			 {"horizontalFollowObsScene"_L1, document.horizontalFollowObsScene}};
	// Handles both canvases with one loop body, holding pointers so that no list is copied.
	for (const auto &[key, scenes] : {std::pair{"verticalScenes", &document.verticalScenes},
					  std::pair{"horizontalScenes", &document.horizontalScenes}}) {
		QJsonArray array;
		for (const VerticalScene &scene : *scenes) {
			array.append(sceneToJson(scene));
		}
		root.insert(QLatin1StringView(key), array);
	}
	for (const auto &[key, links] : {std::pair{"sceneLinks", &document.sceneLinks},
					 std::pair{"horizontalSceneLinks", &document.horizontalSceneLinks}}) {
		QJsonArray array;
		for (const SceneLink &link : *links) {
			QJsonObject object = sceneLinkToJson(link);
			// Inserted explicitly, so that the printout carries the link's templateId.
			object.insert("templateId"_L1, link.templateId);
			array.append(object);
		}
		root.insert(QLatin1StringView(key), array);
	}
	// QTest frees the returned string with delete[], and qstrdup allocates with new[] to match.
	return qstrdup(QJsonDocument(root).toJson(QJsonDocument::Indented).constData());
}

} // namespace vrx

// Lets the data functions carry these types in QTest columns.
Q_DECLARE_METATYPE(RuzerevorovSettings)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Obstacle)

class SettingsStoreTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Runs before every test function.
	void init();

	void findsTheFileByTheFirstRuleThatApplies_data();
	void findsTheFileByTheFirstRuleThatApplies();
	void withoutAnyLocationLoadsEmptyAndNeverSaves();

	void loadsWhatPassesEveryCheck_data();
	void loadsWhatPassesEveryCheck();
	void movesInvalidFilesAside_data();
	void movesInvalidFilesAside();
	void neverOverwritesAPreservedFile_data();
	void neverOverwritesAPreservedFile();
	void disablesSavingWhenAnInvalidFileCannotBeMoved();
	void leavesNewerSchemasUntouched_data();
	void leavesNewerSchemasUntouched();
	void neverReplacesAFileItCannotRead();

	void savesTheDocumentWithoutItsSecrets();
	void storesEachSecretUnderAReferenceOnlyItsTargetHolds_data();
	void storesEachSecretUnderAReferenceOnlyItsTargetHolds();
	void limitsSecretsTo2560Bytes_data();
	void limitsSecretsTo2560Bytes();
	void undoesEarlierSecretsWhenOneFails_data();
	void undoesEarlierSecretsWhenOneFails();
	void undoesTheSecretsWhenTheFileCannotBeCommitted();
	void keepsThePreviousFilesWhenTheNewOneCannotBeWritten_data();
	void keepsThePreviousFilesWhenTheNewOneCannotBeWritten();
	void safetyCopyOfPlainSecretsHoldsTheirReferences_data();
	void safetyCopyOfPlainSecretsHoldsTheirReferences();
	void failedMoveOfPlainSecretsLeavesBothFilesAsTheyWere_data();
	void failedMoveOfPlainSecretsLeavesBothFilesAsTheyWere();

	void survivesBeingKilledWhileSaving();

private:
	// The settings file inside this test function's own temporary folder.
	QString path() const { return dir_->filePath(kFileName); }
	// The backup copy sits beside the file, with ".bak" added to the whole name.
	QString backupPath() const { return path() + u".bak"_s; }
	// For example "<path>.corrupt-<kStamp>.json", or with the suffix "-2" for the second file
	// preserved under the same stamp.
	QString preservedPath(const QString &suffix = QString()) const
	{
		return u"%1.corrupt-%2%3.json"_s.arg(path(), kStamp, suffix);
	}

	// Replaced in init, which deletes the previous folder and its contents and gives each test an
	// empty one.
	std::unique_ptr<QTemporaryDir> dir_;
};

void SettingsStoreTest::init()
{
	// Tests check for an empty log or for one particular warning, so earlier output must not carry
	// over.
	vrx::testing::clearCapturedLog();
	dir_ = std::make_unique<QTemporaryDir>();
	QVERIFY(dir_->isValid());
}

// MARK: - Location

void SettingsStoreTest::findsTheFileByTheFirstRuleThatApplies_data()
{
	// A location is chosen in this order: the override, then the profile folder, then the module
	// configuration path.
	QTest::addColumn<QString>("pathOverride");
	QTest::addColumn<QString>("profileFolder");
	QTest::addColumn<QString>("moduleConfigPath");
	QTest::addColumn<QString>("expected");

	const QString profile = u"/home/u/.config/obs-studio/basic/profiles/Main"_s;
	const QString config = u"/home/u/.config/obs-studio/plugin_config/vrx/settings.json"_s;
	QTest::newRow("override first") << u"/tmp/own.json"_s << profile << config << u"/tmp/own.json"_s;
	// The override is used exactly as given, leading space included.
	QTest::newRow("override kept untrimmed") << u" /tmp/own.json"_s << profile << config << u" /tmp/own.json"_s;
	// A blank override counts as none, so the profile folder wins.
	QTest::newRow("blank override ignored") << u"  "_s << profile << config << profile + u"/vrx-ruzerevorov.json"_s;
	QTest::newRow("profile folder") << QString() << profile << config << profile + u"/vrx-ruzerevorov.json"_s;
	// The module configuration path is taken as the whole file path, with no name added.
	QTest::newRow("module configuration") << QString() << QString() << config << config;
	// With nothing at all, the path is empty.
	QTest::newRow("neither") << QString() << QString() << QString() << QString();
}

void SettingsStoreTest::findsTheFileByTheFirstRuleThatApplies()
{
	QFETCH(QString, pathOverride);
	QFETCH(QString, profileFolder);
	QFETCH(QString, moduleConfigPath);
	QFETCH(QString, expected);

	QString currentProfile = profileFolder;
	// The callbacks capture by reference, so the store reads the current profile each time it is
	// asked for filePath.
	SettingsStore store(pathOverride, {[&] { return currentProfile; }, [&] { return moduleConfigPath; }});
	QCOMPARE(store.filePath(), expected);

	// The host's profile can change under a running module; the path follows it.
	currentProfile = u"/home/u/.config/obs-studio/basic/profiles/Other"_s;
	// The same test the store applies: only a blank override lets the profile folder decide.
	if (pathOverride.trimmed().isEmpty()) {
		QCOMPARE(store.filePath(), currentProfile + u"/vrx-ruzerevorov.json"_s);
	} else {
		QCOMPARE(store.filePath(), expected);
	}
}

void SettingsStoreTest::withoutAnyLocationLoadsEmptyAndNeverSaves()
{
	// A relative name would land in whatever the working folder is.
	const QString previousFolder = QDir::currentPath();
	// Makes the temporary folder the working folder, so a file written under a relative name would
	// show up in the listing at the end.
	QVERIFY(QDir::setCurrent(dir_->path()));
	auto restoreFolder = qScopeGuard([&] { QDir::setCurrent(previousFolder); });
	FakeCredentialBackend secrets;

	// A profile callback that returns nothing and no module callback: a save on its own, with no
	// load before it, must already refuse.
	SettingsStore fresh(QString(), {[] { return QString(); }, nullptr});
	QString error;
	QVERIFY(!fresh.save(fullDocument(), &error));
	QCOMPARE(error, kNoLocation);

	// The default store has no path and no callbacks.
	SettingsStore store;
	QCOMPARE(store.load(), RuzerevorovSettings());
	QCOMPARE(store.lastWarning(), kNoLocation);
	QVERIFY(store.savingDisabled());
	// Logged as a warning, not as an error, unlike the loads that protect a file.
	QVERIFY(vrx::testing::logContains(LogLevel::Warning, kNoLocation));
	error.clear();
	QVERIFY(!store.save(fullDocument(), &error));
	QCOMPARE(error, kNoLocation);

	// Nothing at all was written into the working folder.
	QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
	QVERIFY(secrets.calls().isEmpty());
}

// MARK: - Load

void SettingsStoreTest::loadsWhatPassesEveryCheck_data()
{
	QTest::addColumn<bool>("exists");
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<RuzerevorovSettings>("expected");

	// A missing file gives the defaults with no warning, and no file is created.
	QTest::newRow("no file") << false << QByteArray() << RuzerevorovSettings();
	QTest::newRow("empty object") << true << QByteArray("{}") << RuzerevorovSettings();

	RuzerevorovSettings canvases;
	canvases.activeVerticalSceneId = u"v1"_s;
	canvases.followObsScene = true;
	canvases.activeHorizontalSceneId = u"h1"_s;
	// 2.0 is a whole number, so it is accepted as schema 2; horizontalFollowObsScene is missing
	// and expected to be false.
	QTest::newRow("schema 2.0, a missing follow flag is false")
		<< true << QByteArray(R"({"schemaVersion": 2.0, "activeVerticalSceneId": "v1", "followObsScene": true,
				 "activeHorizontalSceneId": "h1"})")
		<< canvases;

	RuzerevorovSettings links;
	// A link with only a scene name and a template id; the fields it lacks stay empty.
	links.sceneLinks = {{u"Intro"_s, QString(), QString(), u"split"_s}};
	links.horizontalSceneLinks = {{u"Game"_s, u"u1"_s, u"h1"_s, QString()}};
	links.horizontalFollowObsScene = true;
	QTest::newRow("no schema version, links of both canvases")
		<< true << QByteArray(R"({"sceneLinks": [{"sceneName": "Intro", "templateId": "split"}],
				 "horizontalSceneLinks": [{"sceneName": "Game", "sceneUuid": "u1", "verticalSceneId": "h1"}],
				 "horizontalFollowObsScene": true})")
		<< links;

	// The vertical working layout loses its sourceless items, the horizontal one keeps them; each side that
	// is out of range takes its own canvas's default.
	RuzerevorovSettings layouts;
	// The file's width of 10 is out of range, so the vertical default of 1080 is expected, while
	// its height of 1280 is kept.
	layouts.verticalLayout.width = 1080;
	layouts.verticalLayout.height = 1280;
	layouts.verticalLayout.templateId = u"split"_s;
	VerticalLayoutItem camera;
	camera.id = u"a"_s;
	camera.sourceName = u"Camera"_s;
	camera.rect = QRectF(1, 2, 3, 4);
	// Item "b" has a blank source name, so the vertical layout drops it.
	layouts.verticalLayout.items = {camera};
	layouts.horizontalLayout.height = 720;
	VerticalLayoutItem sourceless;
	sourceless.id = u"c"_s;
	sourceless.rect = QRectF(0, 0, 10, 720);
	layouts.horizontalLayout.items = {sourceless};
	QTest::newRow("working layouts")
		<< true
		<< QByteArray(R"({"verticalLayout": {"width": 10, "height": 1280, "templateId": "split", "items": [
				     {"id": "a", "sourceName": "Camera", "rect": {"x": 1, "y": 2, "w": 3, "h": 4}},
				     {"id": "b", "sourceName": " "}]},
				 "horizontalLayout": {"width": 10, "height": 720, "items": [{"id": "c"}]}})")
		<< layouts;

	RuzerevorovSettings scenes;
	VerticalScene vertical{u"v1"_s, u"Talk"_s, VerticalLayout()};
	vertical.layout.items = {sourceless};
	// The scene's item has no rect in the file; its expected rect is 1080 by 1920.
	vertical.layout.items[0].rect = QRectF(0, 0, 1080, 1920);
	scenes.verticalScenes = {vertical};
	// The unnamed horizontal scene is expected to be named "Vertical Scene", and its layout with a
	// width of 10 to come back as the horizontal default.
	VerticalScene horizontal{u"h1"_s, u"Vertical Scene"_s, RuzerevorovSettings().horizontalLayout};
	scenes.horizontalScenes = {horizontal};
	QTest::newRow("scenes keep sourceless items, unnamed ones get the base name")
		<< true
		<< QByteArray(R"({"verticalScenes": [{"id": "v1", "name": "Talk", "layout": {"items": [{"id": "c"}]}}],
				 "horizontalScenes": [{"id": "h1", "layout": {"width": 10}}]})")
		<< scenes;

	// Older files hold secrets in plain text; the load reads them like any other text.
	RuzerevorovSettings targets;
	OutputTarget first = target(u"t1"_s);
	first.streamKey = u"plain key"_s;
	// The route's scene name is expected trimmed and its blank uuid empty; the second route, whose
	// scene name is blank, is expected to be dropped.
	first.sceneRoutes = {{u"Intro"_s, QString(), u"Intro Vertical"_s, QString()}};
	OutputTarget second = target(u"t2"_s);
	// The file's 5.0 is a whole number and is read as 5.
	second.reconnectMaxRetries = 5;
	second.enabled = false;
	// The file names no platform, and both targets are expected to come back as "custom".
	for (OutputTarget *record : {&first, &second}) {
		record->platformId = u"custom"_s;
	}
	targets.targets = {first, second};
	QTest::newRow("targets in file order") << true << QByteArray(R"({"targets": [
				     {"id": "t1", "name": "Target t1", "streamKey": "plain key", "sceneRoutes": [
				         {"obsSceneName": " Intro ", "outputSceneName": "Intro Vertical", "obsSceneUuid": " "},
				         {"obsSceneName": "  ", "outputSceneName": "Dropped"}]},
				     {"id": "t2", "name": "Target t2", "reconnectMaxRetries": 5.0, "enabled": false}]})")
					       << targets;
}

void SettingsStoreTest::loadsWhatPassesEveryCheck()
{
	QFETCH(bool, exists);
	QFETCH(QByteArray, json);
	QFETCH(RuzerevorovSettings, expected);
	if (exists) {
		writeFile(path(), json);
	}

	SettingsStore store = storeAt(path());
	QCOMPARE(store.load(), expected);
	QCOMPARE(store.lastWarning(), QString());
	QVERIFY(!store.savingDisabled());
	// A good load logs nothing at all.
	QVERIFY(vrx::testing::capturedLog().isEmpty());
	QCOMPARE(QFileInfo::exists(path()), exists);
	// The load never rewrites a good file: the bytes are unchanged and no other file appears.
	QCOMPARE(contents(path()), json);
	QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), exists ? 1 : 0);
}

void SettingsStoreTest::movesInvalidFilesAside_data()
{
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QString>("reason");

	// The reasons are Qt's own parse messages for these inputs, so the rows follow whatever text
	// QJsonDocument gives.
	for (const QByteArray &broken : {QByteArray(), QByteArray("{\"targets\": ["), QByteArray("\xff\xfe")}) {
		QJsonParseError error;
		QJsonDocument::fromJson(broken, &error);
		// The rows are named by hex, because the inputs may be binary.
		QTest::addRow("parse error: %s", broken.isEmpty() ? "empty file" : broken.toHex().constData())
			<< broken << error.errorString();
	}
	QTest::newRow("array root") << QByteArray("[{}]") << u"root is not an object"_s;

	const QString notNumber = u"schemaVersion is not a number"_s;
	const QString notPositive = u"schemaVersion is not a positive integer"_s;
	QTest::newRow("schema as string") << QByteArray(R"({"schemaVersion": "2"})") << notNumber;
	QTest::newRow("schema null") << QByteArray(R"({"schemaVersion": null})") << notNumber;
	// A number that is not a whole number, zero or negative is rejected as a schema version.
	QTest::newRow("schema 1.5") << QByteArray(R"({"schemaVersion": 1.5})") << notPositive;
	QTest::newRow("schema 0") << QByteArray(R"({"schemaVersion": 0})") << notPositive;
	QTest::newRow("schema -1") << QByteArray(R"({"schemaVersion": -1})") << notPositive;

	const QString fieldTypes = u"settings field types are invalid"_s;
	QTest::newRow("follow flag null") << QByteArray(R"({"followObsScene": null})") << fieldTypes;
	QTest::newRow("targets an object") << QByteArray(R"({"targets": {}})") << fieldTypes;
	QTest::newRow("layout an array") << QByteArray(R"({"horizontalLayout": []})") << fieldTypes;
	QTest::newRow("active id a number") << QByteArray(R"({"activeHorizontalSceneId": 1})") << fieldTypes;
	// Both fields are wrong; the type check at the root comes first, so the reason names field
	// types, not layout items.
	QTest::newRow("root types before layouts")
		<< QByteArray(R"({"verticalLayout": {"items": 1}, "horizontalFollowObsScene": "yes"})") << fieldTypes;
	QTest::newRow("non-object link") << QByteArray(R"({"horizontalSceneLinks": [{}, "Game"]})")
					 << u"settings arrays contain non-object values"_s;
	// The non-object target is reported before the bad layout width, so the array check runs
	// before the layout check.
	QTest::newRow("non-object target before a bad layout")
		<< QByteArray(R"({"targets": [null], "verticalLayout": {"width": "wide"}})")
		<< u"settings arrays contain non-object values"_s;

	const QString layoutFields = u"vertical layout fields have invalid types"_s;
	const QString itemFields = u"vertical layout item fields have invalid types"_s;
	const QString geometry = u"vertical layout geometry has invalid types"_s;
	// A fractional width is a type error, while an out-of-range whole number only falls back to
	// the default.
	QTest::newRow("fractional width") << QByteArray(R"({"verticalLayout": {"width": 1080.5}})") << layoutFields;
	QTest::newRow("numeric preset") << QByteArray(R"({"horizontalLayout": {"templateId": 2}})") << layoutFields;
	// The horizontal layout is checked with the same rules, and its messages also say "vertical".
	QTest::newRow("horizontal items a string") << QByteArray(R"({"horizontalLayout": {"items": "camera"}})")
						   << u"vertical layout items are not an array"_s;
	QTest::newRow("non-object item") << QByteArray(R"({"verticalLayout": {"items": [{}, 3]}})")
					 << u"vertical layout items contain a non-object value"_s;
	QTest::newRow("visible as text") << QByteArray(R"({"verticalLayout": {"items": [{"visible": "yes"}]}})")
					 << itemFields;
	QTest::newRow("rect an array") << QByteArray(R"({"verticalLayout": {"items": [{"rect": [1, 2]}]}})")
				       << itemFields;
	QTest::newRow("rect value a string")
		<< QByteArray(R"({"verticalLayout": {"items": [{"rect": {"x": "1"}}]}})") << geometry;
	QTest::newRow("crop value null") << QByteArray(
						    R"({"horizontalLayout": {"items": [{"crop": {"bottom": null}}]}})")
					 << geometry;
	// The first item's crop is wrong and the second item's id is wrong; the geometry reason shows
	// that the first item was checked to the end before the second.
	QTest::newRow("each item checked completely before the next")
		<< QByteArray(R"({"verticalLayout": {"items": [{"crop": {"left": true}}, {"id": 7}]}})") << geometry;
	QTest::newRow("vertical layout before horizontal")
		<< QByteArray(R"({"horizontalLayout": {"items": 1}, "verticalLayout": {"height": "tall"}})")
		<< layoutFields;
	// The bad target name comes first in the file, yet the layout error is reported, because
	// layouts are checked before targets.
	QTest::newRow("root layouts before targets")
		<< QByteArray(R"({"targets": [{"name": 1}], "horizontalLayout": {"items": [{"id": 1}]}})")
		<< itemFields;

	const QString targetFields = u"target fields have invalid types"_s;
	QTest::newRow("fractional retries in the second target")
		<< QByteArray(R"({"targets": [{"id": "t1"}, {"id": "t2", "reconnectMaxRetries": 20.5}]})")
		<< targetFields;
	QTest::newRow("enabled as text") << QByteArray(R"({"targets": [{"enabled": "true"}]})") << targetFields;
	QTest::newRow("stream key a number") << QByteArray(R"({"targets": [{"streamKey": 1234}]})") << targetFields;
	// A file that still holds a plain stream key is moved aside whole when one of its fields is
	// broken.
	QTest::newRow("plain stream key beside a broken field")
		<< QByteArray(R"({"targets": [{"streamKey": "live_key_1", "enabled": "true"}]})") << targetFields;
	QTest::newRow("bitrate as text") << QByteArray(R"({"targets": [{"videoBitrateKbps": "6000"}]})")
					 << targetFields;
	// useSharedEncoder holds a number instead of a bool, and this is reported before the routes
	// are looked at.
	QTest::newRow("fields before routes")
		<< QByteArray(R"({"targets": [{"sceneRoutes": 1, "useSharedEncoder": 0}]})") << targetFields;
	QTest::newRow("routes an object")
		<< QByteArray(R"({"targets": [{"sceneRoutes": {}}]})") << u"target scene routes are invalid"_s;
	QTest::newRow("non-object route") << QByteArray(R"({"targets": [{"sceneRoutes": [{}, "Intro"]}]})")
					  << u"target scene routes are invalid"_s;
	QTest::newRow("route uuid a number")
		<< QByteArray(R"({"targets": [{"sceneRoutes": [{"obsSceneName": "Intro", "obsSceneUuid": 5}]}]})")
		<< u"target scene route fields have invalid types"_s;
	QTest::newRow("targets before scenes")
		<< QByteArray(R"({"verticalScenes": [{}], "targets": [{"keyframeSeconds": "2"}]})") << targetFields;

	QTest::newRow("scene without layout") << QByteArray(R"({"verticalScenes": [{"id": "v1", "name": "Talk"}]})")
					      << u"vertical scene layout is invalid"_s;
	// Horizontal scenes are checked with the same rules, and their messages also say "vertical".
	QTest::newRow("horizontal scene name a number")
		<< QByteArray(R"({"horizontalScenes": [{"name": 5, "layout": {}}]})")
		<< u"vertical scene fields have invalid types"_s;
	QTest::newRow("scene layout items a string")
		<< QByteArray(R"({"horizontalScenes": [{"layout": {"items": "x"}}]})")
		<< u"vertical layout items are not an array"_s;
	QTest::newRow("scenes before links")
		<< QByteArray(R"({"sceneLinks": [{"sceneName": 1}], "horizontalScenes": [{"layout": null}]})")
		<< u"vertical scene layout is invalid"_s;
	// templateId in a scene link must be text.
	QTest::newRow("legacy preset a number")
		<< QByteArray(R"({"sceneLinks": [{"templateId": 1}]})") << u"scene link fields have invalid types"_s;
}

void SettingsStoreTest::movesInvalidFilesAside()
{
	QFETCH(QByteArray, json);
	QFETCH(QString, reason);
	writeFile(path(), json);
	FakeCredentialBackend secrets;

	// Built with the fixed clock, so the preserved name carries kStamp.
	SettingsStore store = storeAt(path());
	QCOMPARE(store.load(), RuzerevorovSettings());
	const QString warning =
		u"Invalid VRX settings (%1) were preserved at %2. VRX started with empty settings."_s.arg(
			reason, preservedPath());
	QCOMPARE(store.lastWarning(), warning);
	QVERIFY(!store.savingDisabled());
	QVERIFY(vrx::testing::logContains(LogLevel::Warning, warning));
	// The file was moved, not copied: nothing is left at the usual path.
	QVERIFY(!QFileInfo::exists(path()));
	QCOMPARE(contents(preservedPath()), json);

	// The next save writes a fresh file at the usual place and leaves the preserved one alone.
	QVERIFY(store.save(RuzerevorovSettings()));
	QCOMPARE(storeAt(path()).load(), RuzerevorovSettings());
	QVERIFY(!QFileInfo::exists(backupPath()));
	QCOMPARE(contents(preservedPath()), json);
}

void SettingsStoreTest::neverOverwritesAPreservedFile_data()
{
	QTest::addColumn<int>("alreadyPreserved");
	QTest::addColumn<QString>("suffix");

	QTest::newRow("name free") << 0 << QString();
	// An earlier file with the plain name pushes the new one to "-2". With the plain name, "-2"
	// and "-3" all taken, it gets "-4".
	QTest::newRow("one with the same stamp") << 1 << u"-2"_s;
	QTest::newRow("three with the same stamp") << 3 << u"-4"_s;
}

void SettingsStoreTest::neverOverwritesAPreservedFile()
{
	QFETCH(int, alreadyPreserved);
	QFETCH(QString, suffix);
	QStringList earlier;
	for (int i = 1; i <= alreadyPreserved; ++i) {
		// The first earlier file takes the plain name, and the others take "-2", "-3" and so on.
		earlier.append(preservedPath(i == 1 ? QString() : u"-%1"_s.arg(i)));
		writeFile(earlier.constLast(), "earlier " + QByteArray::number(i));
	}
	// An unfinished object, so the load must preserve the file.
	writeFile(path(), "{");

	SettingsStore store = storeAt(path());
	store.load();
	QVERIFY2(store.lastWarning().endsWith(preservedPath(suffix) + u". VRX started with empty settings."_s),
		 qPrintable(store.lastWarning()));
	QCOMPARE(contents(preservedPath(suffix)), QByteArray("{"));
	for (int i = 1; i <= alreadyPreserved; ++i) {
		QCOMPARE(contents(earlier.at(i - 1)), "earlier " + QByteArray::number(i));
	}
}

void SettingsStoreTest::disablesSavingWhenAnInvalidFileCannotBeMoved()
{
	// The preserved name is 30 characters longer than the file's; past the file system's name limit the
	// rename fails even for root.
	const QString longPath = dir_->filePath(QString(240, u'x') + u".json"_s);
	writeFile(longPath, "[]");
	FakeCredentialBackend secrets;

	SettingsStore store = storeAt(longPath);
	QCOMPARE(store.load(), RuzerevorovSettings());
	const QString warning =
		u"VRX settings are invalid (root is not an object) and could not be preserved. Saving is disabled: %1"_s
			.arg(longPath);
	// A file that could not be moved aside must disable saving and be logged as an error.
	requireSavingRefused(store, warning, secrets);
	QCOMPARE(contents(longPath), QByteArray("[]"));
	// The file stays where it was, and no other file was created.
	QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 1);
}

void SettingsStoreTest::leavesNewerSchemasUntouched_data()
{
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QString>("version");

	QTest::newRow("3") << QByteArray(R"({"schemaVersion": 3, "targets": [{"id": "t1"}]})") << u"3"_s;
	// 3.0 counts as 3. A newer file is not type-checked, so its odd targets field does not make it
	// invalid.
	QTest::newRow("3.0 with fields this version would reject")
		<< QByteArray(R"({"schemaVersion": 3.0, "targets": "moved elsewhere"})") << u"3"_s;
	// The version is shown as the number formats, here 1e+20.
	QTest::newRow("huge") << QByteArray(R"({"schemaVersion": 1e20})") << u"1e+20"_s;
	// Sixteen digits are printed in full.
	QTest::newRow("sixteen digits") << QByteArray(R"({"schemaVersion": 1234567890123456})")
					<< u"1234567890123456"_s;
}

void SettingsStoreTest::leavesNewerSchemasUntouched()
{
	QFETCH(QByteArray, json);
	QFETCH(QString, version);
	writeFile(path(), json);
	// The backup must survive too, because every save is refused.
	writeFile(backupPath(), "previous");
	FakeCredentialBackend secrets;

	SettingsStore store = storeAt(path());
	QCOMPARE(store.load(), RuzerevorovSettings());
	const QString warning =
		u"VRX settings use newer schema version %1. Saving is disabled to avoid data loss."_s.arg(version);
	requireSavingRefused(store, warning, secrets);
	QCOMPARE(contents(path()), json);
	QCOMPARE(contents(backupPath()), QByteArray("previous"));
	QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 2);

	// Only the next load decides again.
	writeFile(path(), "{}");
	// With a valid file in place, the same store's load clears the warning and turns saving back
	// on.
	store.load();
	QCOMPARE(store.lastWarning(), QString());
	QVERIFY(!store.savingDisabled());
	QVERIFY(store.save(RuzerevorovSettings()));
}

void SettingsStoreTest::neverReplacesAFileItCannotRead()
{
	// Something that exists but cannot be read as a file; it may be good data, so it must stay.
	QVERIFY(QDir().mkpath(path()));
	// Content inside the folder, to show that it survives.
	writeFile(path() + u"/inside"_s, "kept");
	// Opening the folder as a file gives the exact error text that the store's warning includes.
	QFile probe(path());
	QVERIFY(!probe.open(QIODevice::ReadOnly));
	FakeCredentialBackend secrets;

	SettingsStore store = storeAt(path());
	QCOMPARE(store.load(), RuzerevorovSettings());
	const QString warning =
		u"Could not read VRX settings at %1: %2. Saving is disabled to protect the existing file."_s.arg(
			path(), probe.errorString());
	requireSavingRefused(store, warning, secrets);
	QVERIFY(QFileInfo(path()).isDir());
	QCOMPARE(contents(path() + u"/inside"_s), QByteArray("kept"));
	// No backup is made either.
	QVERIFY(!QFileInfo::exists(backupPath()));
}

// MARK: - Save

void SettingsStoreTest::savesTheDocumentWithoutItsSecrets()
{
	FakeCredentialBackend secrets;
	const RuzerevorovSettings document = fullDocument();
	const RuzerevorovSettings before = document;
	// The parent folders do not exist yet; the save must create them.
	const QString nested = dir_->filePath(u"profiles/Main/"_s + kFileName);

	SettingsStore store = storeAt(nested);
	// The error starts out filled, to check that a successful save clears it.
	QString error = u"stale"_s;
	QVERIFY(store.save(document, &error));
	QCOMPARE(error, QString());
	// The caller's document still holds its secrets after the save.
	QCOMPARE(document, before);

	const QByteArray bytes = contents(nested);
	// The file is exactly Qt's indented JSON form of what it holds.
	QCOMPARE(QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Indented), bytes);
	const QJsonObject root = savedRoot(nested);
	QCOMPARE(root.value("schemaVersion"_L1), QJsonValue(2));
	// Twelve keys: the eleven that toString writes, plus schemaVersion.
	QCOMPARE(root.keys().size(), 12);
	for (const char *secret : {"live_key_1", "s3cret-of-the-client", "r3fresh-t0ken"}) {
		QVERIFY2(!bytes.contains(secret), secret);
	}
	const QJsonObject manual = savedTarget(nested, 0);
	// The key is written as an empty string, and its reference beside it.
	QCOMPARE(manual.value("streamKey"_L1), QJsonValue(QString()));
	QCOMPARE(manual.value("authCredentialRef"_L1), QJsonValue(streamKeyCredentialRef(u"t1"_s)));
	// t1 has no client secret, so no reference is recorded for one.
	QVERIFY(!manual.contains("oauthClientSecretRef"_L1));
	QCOMPARE(secrets.secret(streamKeyCredentialRef(u"t1"_s)), QByteArray("live_key_1"));
	QCOMPARE(secrets.secret(oauthClientSecretCredentialRef(u"t2"_s)), QByteArray("s3cret-of-the-client"));
	QCOMPARE(secrets.secret(oauthRefreshTokenCredentialRef(u"t2"_s)), QByteArray("r3fresh-t0ken"));
	// Exactly one credential for each non-empty secret.
	QCOMPARE(secrets.references().size(), 3);

	QCOMPARE(storeAt(nested).load(), asStored(document));

	// A second save keeps a complete copy of the first file.
	RuzerevorovSettings changed = document;
	changed.followObsScene = false;
	QVERIFY(store.save(changed));
	// The backup is the earlier file, byte for byte.
	QCOMPARE(contents(nested + u".bak"_s), bytes);
	QCOMPARE(storeAt(nested).load(), asStored(changed));
}

void SettingsStoreTest::storesEachSecretUnderAReferenceOnlyItsTargetHolds_data()
{
	QTest::addColumn<QString>("streamKey");
	QTest::addColumn<QString>("reference");
	QTest::addColumn<QString>("otherReference");
	QTest::addColumn<QString>("recorded");

	const QString standard = streamKeyCredentialRef(u"a"_s);
	const QString shared = streamKeyCredentialRef(u"shared"_s);
	// A reference with a name of its own in the managed form; the target keeps it.
	const QString custom = u"VRX Ruzerevorov/stream-key/custom"_s;
	QTest::newRow("none: the standard reference") << u"key"_s << QString() << QString() << standard;
	QTest::newRow("blank: the standard reference") << u"key"_s << u"   "_s << QString() << standard;
	QTest::newRow("foreign: the standard reference") << u"key"_s << kForeignRef << QString() << standard;
	QTest::newRow("own managed one kept") << u"key"_s << custom << QString() << custom;
	// Kept exactly as given, leading space included.
	QTest::newRow("own managed one with spaces kept")
		<< u"key"_s << u" "_s + custom << QString() << u" "_s + custom;
	QTest::newRow("held by another target: the standard reference") << u"key"_s << shared << shared << standard;
	// The other target's copy has spaces around it, and still counts as the same reference once
	// trimmed.
	QTest::newRow("held by another target, trimmed") << u"key"_s << shared << u"  "_s + shared << standard;
	// The standard name is taken, so the first free variant, ending in "/2", is expected.
	QTest::newRow("standard held by another target: its first free variant")
		<< u"key"_s << QString() << standard << standard + u"/2"_s;
	// With no secret to store, even a foreign reference is kept, and the backend is not called.
	QTest::newRow("empty secret: foreign reference kept and never read")
		<< QString() << kForeignRef << QString() << kForeignRef;
	QTest::newRow("empty secret: shared reference kept") << QString() << shared << shared << shared;
}

void SettingsStoreTest::storesEachSecretUnderAReferenceOnlyItsTargetHolds()
{
	QFETCH(QString, streamKey);
	QFETCH(QString, reference);
	QFETCH(QString, otherReference);
	QFETCH(QString, recorded);

	FakeCredentialBackend secrets;
	// Every reference that either target names, plus the standard stream-key slot of b, holds a
	// value tagged with its own name, so any overwrite shows.
	for (const QString &held : {reference, otherReference, streamKeyCredentialRef(u"b"_s)}) {
		if (!held.trimmed().isEmpty()) {
			secrets.put(held, "belongs to " + held.toUtf8());
		}
	}
	// A snapshot of the backend before the save, to compare against afterwards.
	const auto beforeSave = [&] {
		QMap<QString, QByteArray> values;
		for (const QString &held : secrets.references()) {
			values.insert(held, secrets.secret(held));
		}
		return values;
	}();

	RuzerevorovSettings document;
	OutputTarget writer = target(u"a"_s);
	writer.streamKey = streamKey;
	writer.authCredentialRef = reference;
	OutputTarget other = target(u"b"_s);
	other.authCredentialRef = otherReference;
	// The other target's refresh token sits in another slot, held by nobody else.
	other.oauthRefreshTokenRef = oauthRefreshTokenCredentialRef(u"b"_s);
	document.targets = {writer, other};
	const RuzerevorovSettings before = document;

	SettingsStore store = storeAt(path());
	QString error;
	QVERIFY2(store.save(document, &error), qPrintable(error));
	// The caller's document keeps the references it came in with.
	QCOMPARE(document, before);

	const QJsonObject saved = savedTarget(path(), 0);
	QCOMPARE(saved.value("authCredentialRef"_L1).toString(), recorded);
	QCOMPARE(saved.value("streamKey"_L1), QJsonValue(QString()));
	const QJsonObject savedOther = savedTarget(path(), 1);
	// The other target has no stream key, so its reference is saved unchanged.
	QCOMPARE(savedOther.value("authCredentialRef"_L1).toString(), otherReference);

	QList<OutputTarget> assigned = document.targets;
	// assignSecretCredentialRefs on its own must choose what the save recorded, and must leave a
	// target without secrets as it was.
	assignSecretCredentialRefs(assigned);
	QCOMPARE(assigned.at(0).authCredentialRef, recorded);
	QCOMPARE(assigned.at(1), other);

	// Only the recorded reference was read and written, and only when there was a secret to store.
	for (const FakeCredentialBackend::Call &call : secrets.calls()) {
		QCOMPARE(call.reference, recorded);
	}
	// There is no call at all exactly when the secret is empty: an empty key is neither read nor
	// written.
	QCOMPARE(secrets.calls().isEmpty(), streamKey.isEmpty());
	for (auto held = beforeSave.cbegin(); held != beforeSave.cend(); ++held) {
		// Every value except the one the save wrote keeps what it held.
		if (held.key() != recorded || streamKey.isEmpty()) {
			QCOMPARE(secrets.secret(held.key()), held.value());
		}
	}
	if (!streamKey.isEmpty()) {
		QCOMPARE(secrets.secret(recorded), streamKey.toUtf8());
	}
}

void SettingsStoreTest::limitsSecretsTo2560Bytes_data()
{
	QTest::addColumn<QString>("secret");
	QTest::addColumn<int>("bytes");

	QTest::newRow("2560 ASCII") << QString(2560, u'k') << 2560;
	QTest::newRow("2561 ASCII") << QString(2561, u'k') << 2561;
	QTest::newRow("1280 two-byte characters") << u"\u00fc"_s.repeated(1280) << 2560;
	QTest::newRow("1300 two-byte characters") << u"\u00fc"_s.repeated(1300) << 2600;
}

void SettingsStoreTest::limitsSecretsTo2560Bytes()
{
	QFETCH(QString, secret);
	QFETCH(int, bytes);
	FakeCredentialBackend secrets;
	SettingsStore store = storeAt(path());
	// A first save, so that a file exists for the second save to copy.
	QVERIFY(store.save(RuzerevorovSettings()));
	const QByteArray previous = contents(path());

	RuzerevorovSettings document;
	document.targets = {target(u"t1"_s)};
	document.targets[0].streamKey = secret;
	QString error;
	// The limit is taken from maxCredentialBlobBytes, so the rows count bytes, not characters.
	const bool fits = bytes <= maxCredentialBlobBytes();
	QCOMPARE(store.save(document, &error), fits);
	if (fits) {
		QCOMPARE(error, QString());
		QCOMPARE(secrets.secret(streamKeyCredentialRef(u"t1"_s)), secret.toUtf8());
		QCOMPARE(storeAt(path()).load(), asStored(document));
	} else {
		QCOMPARE(error,
			 secretFailure(
				 u"Credential value is too large for Windows Credential Manager (%1 bytes, max 2560)."_s
					 .arg(bytes)));
		// An oversized secret is refused before anything is stored.
		QVERIFY(secrets.references().isEmpty());
		QCOMPARE(contents(path()), previous);
	}
	// After either outcome, the copy holds the first file.
	QCOMPARE(contents(backupPath()), previous);
}

void SettingsStoreTest::undoesEarlierSecretsWhenOneFails_data()
{
	QTest::addColumn<bool>("firstExisted");
	QTest::addColumn<Operation>("failing");
	QTest::addColumn<QString>("error");

	const QString failure = u"The specified logon session does not exist."_s;
	QTest::newRow("first replaced, second write fails") << true << Operation::Write << secretFailure(failure);
	QTest::newRow("first new, second write fails") << false << Operation::Write << secretFailure(failure);
	QTest::newRow("first new, second read fails")
		<< false << Operation::Read
		<< secretFailure(u"Could not read the existing credential before update: %1"_s.arg(failure));
}

void SettingsStoreTest::undoesEarlierSecretsWhenOneFails()
{
	QFETCH(bool, firstExisted);
	QFETCH(Operation, failing);
	QFETCH(QString, error);

	FakeCredentialBackend secrets;
	const QString first = streamKeyCredentialRef(u"t1"_s);
	const QString second = oauthClientSecretCredentialRef(u"t1"_s);
	const QString third = oauthRefreshTokenCredentialRef(u"t1"_s);
	SettingsStore store = storeAt(path());
	// The first save creates the file and stores the three secrets of the full document.
	QVERIFY(store.save(fullDocument()));
	const QByteArray previous = contents(path());
	// The first reference is either set to an older value or removed, so the undo must either
	// restore that value or remove the credential again.
	if (firstExisted) {
		secrets.put(first, "key before");
	} else {
		QVERIFY(deleteCredential(first));
	}
	// The third reference holds a value that must survive untouched.
	secrets.put(third, "token before");
	// Only the calls of the save under test are counted.
	secrets.clearCalls();
	// Makes the chosen operation on the second reference fail with this code and message.
	secrets.failOn(failing, second, 1312, u"The specified logon session does not exist."_s);

	RuzerevorovSettings document = fullDocument();
	// The manual target t1 now carries all three secrets, and they are stored in order of key,
	// client secret, refresh token.
	OutputTarget &record = document.targets[0];
	record.streamKey = u"key after"_s;
	record.oauthClientSecret = u"secret after"_s;
	record.oauthRefreshToken = u"token after"_s;
	QString saveError;
	QVERIFY(!store.save(document, &saveError));
	QCOMPARE(saveError, error);

	// The first credential is back to its old value, or gone if it did not exist before.
	QCOMPARE(secrets.contains(first), firstExisted);
	if (firstExisted) {
		QCOMPARE(secrets.secret(first), QByteArray("key before"));
	}
	QVERIFY(!secrets.contains(second));
	QCOMPARE(secrets.secret(third), QByteArray("token before"));
	// The save stops at the failure, so the third reference is never read or written.
	QVERIFY(secrets.callsFor(third).isEmpty());
	// The file and its copy are left exactly as the first save wrote them.
	QCOMPARE(contents(path()), previous);
	QCOMPARE(contents(backupPath()), previous);
}

void SettingsStoreTest::undoesTheSecretsWhenTheFileCannotBeCommitted()
{
	FakeCredentialBackend secrets;
	const QString replaced = streamKeyCredentialRef(u"t1"_s);
	const QString added = oauthRefreshTokenCredentialRef(u"t1"_s);
	// One credential exists before the save and must be restored; the other is new and must be
	// removed.
	secrets.put(replaced, "key before");
	SettingsStore store = storeAt(path());
	QVERIFY(store.save(RuzerevorovSettings()));
	const QByteArray previous = contents(path());

	// While the secrets are stored, something takes the file's place, so that the replace cannot happen.
	const QString movedAway = dir_->filePath(u"moved.json"_s);
	// After the first credential write, the file is moved aside and a non-empty folder takes its
	// place, so the file step fails only after secrets have been stored.
	InterruptingBackend interrupting(secrets, [&] {
		QVERIFY(QFile::rename(path(), movedAway));
		QVERIFY(QDir().mkpath(path() + u"/occupied"_s));
	});
	RuzerevorovSettings document;
	document.targets = {target(u"t1"_s)};
	document.targets[0].streamKey = u"key after"_s;
	document.targets[0].oauthRefreshToken = u"token after"_s;
	QString error;
	QVERIFY(!store.save(document, &error));

	QVERIFY(QFileInfo(path()).isDir());
	// The failure comes from the file step, not from a secret.
	QVERIFY2(!error.isEmpty() && !error.startsWith(u"Failed to save secret"_s), qPrintable(error));
	// The replaced credential has its old value back, and the added one is gone.
	QCOMPARE(secrets.secret(replaced), QByteArray("key before"));
	QVERIFY(!secrets.contains(added));
	// The file that was moved away is the last good save, unchanged.
	QCOMPARE(contents(movedAway), previous);
	// A failed save reports through its error and logs nothing.
	QVERIFY(vrx::testing::capturedLog().isEmpty());
}

void SettingsStoreTest::keepsThePreviousFilesWhenTheNewOneCannotBeWritten_data()
{
	QTest::addColumn<Obstacle>("obstacle");

	QTest::newRow("folder is a file") << Obstacle::FolderIsAFile;
	QTest::newRow("settings file is a folder") << Obstacle::FileIsAFolder;
	QTest::newRow("safety copy is a folder") << Obstacle::BackupIsAFolder;
	QTest::newRow("disk full for the safety copy") << Obstacle::DiskFullForTheCopy;
	QTest::newRow("disk full for the new file") << Obstacle::DiskFullForTheNewFile;
	QTest::newRow("disk full for a small new file") << Obstacle::DiskFullForASmallNewFile;
}

void SettingsStoreTest::keepsThePreviousFilesWhenTheNewOneCannotBeWritten()
{
	QFETCH(Obstacle, obstacle);
	const QString cannotStartCopy = u"Could not create a safety backup for VRX settings at %1: %2"_s;
	FakeCredentialBackend secrets;

	QString settingsPath = path();
	// The whole error, or for a full disk the part before the file API's own text.
	QString expected;
	bool exact = true;
	// Room left on a full disk; none: the disk is not full.
	qsizetype room = 0;
	// Far bigger than the room left on the full disk.
	RuzerevorovSettings document = loopDocument(1);
	// The files that must come out of the failed save as they went in.
	QMap<QString, QByteArray> kept;
	switch (obstacle) {
	// A plain file named "profile" stands where the parent folder should be.
	case Obstacle::FolderIsAFile: {
		kept.insert(dir_->filePath(u"profile"_s), "a file");
		writeFile(dir_->filePath(u"profile"_s), "a file");
		settingsPath = dir_->filePath(u"profile/"_s + kFileName);
		// A probe with the same file API gives the exact text the store reports.
		QSaveFile probe(settingsPath);
		QVERIFY(!probe.open(QIODevice::WriteOnly));
		expected = probe.errorString();
		break;
	}
	case Obstacle::FileIsAFolder: {
		// No file exists to keep, so nothing goes into kept.
		QVERIFY(QDir().mkpath(path()));
		QFile probe(path());
		QVERIFY(!probe.open(QIODevice::ReadOnly));
		// The copy cannot start because the folder cannot be read as the previous file.
		expected = cannotStartCopy.arg(backupPath(), probe.errorString());
		break;
	}
	case Obstacle::BackupIsAFolder: {
		kept.insert(path(), "{}");
		QVERIFY(QDir().mkpath(backupPath()));
		QSaveFile probe(backupPath());
		QVERIFY(!probe.open(QIODevice::WriteOnly));
		expected = cannotStartCopy.arg(backupPath(), probe.errorString());
		break;
	}
	case Obstacle::DiskFullForTheCopy:
		// The padding is as long as the room, so the current file is larger than the limit and
		// cannot be copied; the stale copy must survive.
		room = 16384;
		kept.insert(path(), "{\"padding\": \"" + QByteArray(room, 'p') + "\"}");
		kept.insert(backupPath(), "stale copy");
		expected = u"Could not preserve the previous VRX settings at %1: "_s.arg(backupPath());
		exact = false;
		break;
	case Obstacle::DiskFullForTheNewFile:
	case Obstacle::DiskFullForASmallNewFile:
		// The current file "{}" fits well within 4096 bytes, so the copy goes through; the stale
		// copy is not in kept, because the store replaces it.
		room = 4096;
		kept.insert(path(), "{}");
		writeFile(backupPath(), "stale copy");
		exact = false;
		// One target whose name alone is twice the room left: the document still cannot fit, yet
		// it is far smaller than the loop document.
		if (obstacle == Obstacle::DiskFullForASmallNewFile) {
			document.targets.resize(1);
			document.targets[0].name = QString(2 * room, u'n');
			document.verticalLayout.items.clear();
		}
		break;
	}
	// The files are written after the switch, so the size limit that the save runs under does not
	// hinder them.
	for (auto file = kept.cbegin(); file != kept.cend(); ++file) {
		writeFile(file.key(), file.value());
	}

	SettingsStore store = storeAt(settingsPath);
	QString error;
	{
		// The limit holds only around the save; it is lifted before the checks below read files
		// and write the test log.
		std::optional<FileSizeLimit> fullDisk;
		if (room > 0) {
			fullDisk.emplace(rlim_t(room));
		}
		QVERIFY(!store.save(document, &error));
	}
	// For a full disk, the store's own text must be followed by the file API's message.
	QVERIFY2(exact ? error == expected : error.startsWith(expected) && error.size() > expected.size(),
		 qPrintable(error));
	// A file that cannot be written costs no credential write and therefore no undo.
	QVERIFY(secrets.calls().isEmpty());

	QStringList files;
	for (auto file = kept.cbegin(); file != kept.cend(); ++file) {
		QCOMPARE(contents(file.key()), file.value());
		files.append(QFileInfo(file.key()).fileName());
	}
	// Here the copy was made before the new file failed, so it now holds the old file.
	if (obstacle == Obstacle::DiskFullForTheNewFile || obstacle == Obstacle::DiskFullForASmallNewFile) {
		QCOMPARE(contents(backupPath()), kept.value(path()));
		files.append(QFileInfo(backupPath()).fileName());
	}
	files.sort();
	// Listing hidden files as well means that any leftover temporary file would break the
	// comparison.
	QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
}

void SettingsStoreTest::safetyCopyOfPlainSecretsHoldsTheirReferences_data()
{
	QTest::addColumn<QByteArray>("file");
	QTest::addColumn<bool>("secondTargetRemoved");
	// Whether the copy must keep the field this version does not know.
	QTest::addColumn<bool>("unknownFieldKept");
	// Saving the loaded document as it is keeps both targets with their secrets.
	QTest::newRow("the loaded document") << kPlainSecretsFile << false << true;
	// Its secrets are stored nowhere, so the copy cannot keep them.
	QTest::newRow("a target removed before the save") << kPlainSecretsFile << true << true;
	// Qt 6.8 writes the NUL characters out as escapes and reads the key back cut at them: as the vertical
	// layout, whose width is of the wrong type. Where that happens the copy cannot keep what this version does not
	// know.
	QByteArray nulKey = kPlainSecretsFile;
	// Inserts the key right after the opening brace.
	nulKey.insert(1, QByteArray(R"("verticalLayout)") + QByteArray(3, '\0') + R"(": {"width": [1]}, )");
	QTest::newRow("a key that reads back as another") << nulKey << false << false;
}

void SettingsStoreTest::safetyCopyOfPlainSecretsHoldsTheirReferences()
{
	QFETCH(QByteArray, file);
	QFETCH(bool, secondTargetRemoved);
	QFETCH(bool, unknownFieldKept);
	writeFile(path(), file);
	FakeCredentialBackend secrets;
	SettingsStore store = storeAt(path());
	const RuzerevorovSettings loaded = store.load();
	// The foreign reference of t1 does not stop the load from reading both targets.
	QCOMPARE(loaded.targets.size(), 2);
	RuzerevorovSettings document = loaded;
	if (secondTargetRemoved) {
		document.targets.removeLast();
	}
	QString error;
	QVERIFY2(store.save(document, &error), qPrintable(error));

	// The copy made when plain secrets are moved holds references, not the secrets themselves.
	const QByteArray copy = contents(backupPath());
	for (const QByteArray &secret : kPlainSecrets) {
		QVERIFY2(!copy.contains(secret), secret.constData());
		QVERIFY2(!contents(path()).contains(secret), secret.constData());
	}
	if (unknownFieldKept) {
		QCOMPARE(savedRoot(backupPath()).value("laterField"_L1), QJsonValue(u"kept"_s));
	}
	// The copy loads as the file before the save, each secret read back through the reference it names.
	RuzerevorovSettings expected = asStored(loaded);
	if (secondTargetRemoved) {
		// The removed target's secrets were stored nowhere, so in the copy it keeps no references
		// and loses its plain values.
		expected.targets.last() = loaded.targets.last();
		expected.targets.last().oauthClientSecret.clear();
		expected.targets.last().oauthRefreshToken.clear();
	}
	// A separate store reads the copy, as a user restoring it would.
	SettingsStore backup = storeAt(backupPath());
	QCOMPARE(backup.load(), expected);
	QCOMPARE(backup.lastWarning(), QString());
	// Each reference the copy names leads to the secret the old file held in plain text.
	QCOMPARE(secrets.secret(expected.targets.first().authCredentialRef), QByteArray("live_key_1"));
	if (!secondTargetRemoved) {
		QCOMPARE(secrets.secret(expected.targets.last().oauthClientSecretRef),
			 QByteArray("s3cret-of-the-client"));
		QCOMPARE(secrets.secret(expected.targets.last().oauthRefreshTokenRef), QByteArray("r3fresh-t0ken"));
	}

	// From then on the copy is the previous file again, byte for byte.
	const QByteArray migrated = contents(path());
	// A second save copies the file that the first save wrote.
	QVERIFY(store.save(document));
	QCOMPARE(contents(backupPath()), migrated);
}

void SettingsStoreTest::failedMoveOfPlainSecretsLeavesBothFilesAsTheyWere_data()
{
	QTest::addColumn<bool>("secretFails");
	QTest::newRow("a secret cannot be stored") << true;
	QTest::newRow("the safety copy cannot be written") << false;
}

void SettingsStoreTest::failedMoveOfPlainSecretsLeavesBothFilesAsTheyWere()
{
	QFETCH(bool, secretFails);
	writeFile(path(), kPlainSecretsFile);
	FakeCredentialBackend secrets;
	QString expected;
	if (secretFails) {
		writeFile(backupPath(), "earlier copy");
		// Fails on t2's refresh token, the last of the three secrets in the file.
		secrets.failOn(Operation::Write, oauthRefreshTokenCredentialRef(u"t2"_s), 1312,
			       u"The specified logon session does not exist."_s);
		expected = secretFailure(u"The specified logon session does not exist."_s);
	} else {
		// A folder at the backup path makes the copy impossible.
		QVERIFY(QDir().mkpath(backupPath()));
		QSaveFile probe(backupPath());
		QVERIFY(!probe.open(QIODevice::WriteOnly));
		expected = u"Could not create a safety backup for VRX settings at %1: %2"_s.arg(backupPath(),
												probe.errorString());
	}

	SettingsStore store = storeAt(path());
	QString error;
	// The save uses exactly what the load gave back, plain secrets included.
	QVERIFY(!store.save(store.load(), &error));
	QCOMPARE(error, expected);
	// No copy names a credential that the failed save took back.
	QVERIFY(secrets.references().isEmpty());
	// The save did reach the backend, and every credential it wrote was removed again.
	QVERIFY(!secrets.calls().isEmpty());
	// The file with the plain secrets is left exactly as it was.
	QCOMPARE(contents(path()), kPlainSecretsFile);
	if (secretFails) {
		QCOMPARE(contents(backupPath()), QByteArray("earlier copy"));
	} else {
		QVERIFY(QFileInfo(backupPath()).isDir());
	}
}

// MARK: - Crash safety

void SettingsStoreTest::survivesBeingKilledWhileSaving()
{
	constexpr int kRounds = 24;
	// Logged, so that a failing round can be replayed with the same delays.
	const quint32 seed = QRandomGenerator::global()->generate();
	QRandomGenerator random(seed);
	qInfo("random seed %u", seed);

	int copiesOfTheCurrentFile = 0;
	qint64 lastGeneration = 0;
	for (int round = 0; round < kRounds; ++round) {
		QProcess loop;
		// The child's error output appears in the test log, and its standard output stays readable
		// here.
		loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		// The same executable, started in loop mode on this test's file.
		loop.start(QCoreApplication::applicationFilePath(), {u"--save-loop"_s, path()});
		QVERIFY2(loop.waitForStarted(10000), qPrintable(loop.errorString()));
		// The time between two saves tells how long one takes; the kill lands anywhere in the next one.
		QElapsedTimer period;
		for (int saves = 0; saves < 2; ++saves) {
			// Waits for each "saved" line, or for the child to exit early.
			while (!loop.canReadLine() && loop.state() == QProcess::Running) {
				loop.waitForReadyRead(20000);
			}
			QVERIFY2(loop.canReadLine(), "the loop stopped saving");
			loop.readLine();
			if (saves == 0) {
				period.start();
			}
		}
		// Sleeps for a random time between zero and the length of one save, in microseconds, so
		// the kill lands at any point of the next save.
		QThread::usleep(random.bounded(quint64(period.nsecsElapsed() / 1000) + 1));
		// The kill comes without warning, so the child cannot finish its save.
		loop.kill();
		QVERIFY(loop.waitForFinished(10000));
		// CrashExit confirms that the child was killed and did not stop on its own.
		QCOMPARE(loop.exitStatus(), QProcess::CrashExit);

		SettingsStore check(path());
		// A file mixed from two saves would give -1 and fail the next check.
		const qint64 generation = generationOf(check.load());
		QVERIFY2(check.lastWarning().isEmpty(), qPrintable(check.lastWarning()));
		// The two lines read mean two saves completed after the load, so the generation grows by
		// at least two in each round.
		QVERIFY2(generation >= lastGeneration + 2, qPrintable(QString::number(generation)));
		lastGeneration = generation;
		// The copy is the file before the last replace, or the current file when the kill came between copying
		// and replacing.
		SettingsStore backup(backupPath());
		const qint64 copied = generationOf(backup.load());
		QVERIFY2(backup.lastWarning().isEmpty(), qPrintable(backup.lastWarning()));
		// The copy can be one generation behind, or equal when the kill came after the copy but
		// before the replace.
		QVERIFY2(copied == generation - 1 || copied == generation,
			 qPrintable(u"file %1, copy %2"_s.arg(generation).arg(copied)));
		// Counts the kills that landed between the copy and the replace, for the summary line.
		copiesOfTheCurrentFile += copied == generation ? 1 : 0;
	}
	qInfo("%d kills, %lld saves in all, %d of the kills between copy and replace", kRounds, lastGeneration,
	      copiesOfTheCurrentFile);
}

int main(int argc, char *argv[])
{
	QCoreApplication app(argc, argv);
	// Started with --save-loop and a path, the executable runs the save loop instead of the tests;
	// the crash test starts it this way.
	if (argc == 3 && qstrcmp(argv[1], "--save-loop") == 0) {
		return runSaveLoop(QString::fromLocal8Bit(argv[2]));
	}
	SettingsStoreTest test;
	QTEST_SET_MAIN_SOURCE_PATH
	return QTest::qExec(&test, argc, argv);
}

#include "tst_SettingsStore.moc"
