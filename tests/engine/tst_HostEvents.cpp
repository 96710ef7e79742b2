// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// Timeouts here use the streaming helper's own wait, so a slow start or stop fails in the same
// time everywhere.
constexpr int kWaitMs = StreamingManager::kWaitMs;
// The vertical canvas is portrait at 180 x 320; init gives the horizontal canvas the same sides
// swapped, 320 x 180.
const QSize kCanvasSize(180, 320);
// Both scenes are made on the host in initTestCase, Scene A yellow and Scene B magenta, and keep
// their uuids for the whole run.
const QString kSceneA = u"Scene A"_s;
const QString kSceneB = u"Scene B"_s;

// One of each picture a target can stream: the host's program, both canvases and a chosen host scene.
QList<OutputTarget> targetOfEachCanvas(const RtmpServer &server)
{
	// A FixedScene target streams the named host scene through a scene canvas of its own, keyed by
	// the target id "scene".
	OutputTarget scene = serverTarget(u"scene"_s, server);
	scene.sceneMode = SceneMode::FixedScene;
	scene.sceneName = kSceneA;
	// The program target names no encoder group and so streams the host's program; the two others
	// use the vertical and horizontal canvases.
	return {serverTarget(u"program"_s, server), serverTarget(u"vertical"_s, server, EncoderGroup::Vertical),
		serverTarget(u"horizontal"_s, server, EncoderGroup::HorizontalCanvas), scene};
}

} // namespace

// What the manager does when the host's stream starts and stops, when its scene collection or profile changes,
// and while the host's Twitch Dual Format stream carries the vertical canvas (made up through the frontend seam:
// this host's Twitch stream cannot carry a canvas of ours).
class HostEventsTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// QtTest runs initTestCase and cleanupTestCase once per run, and init and cleanup around every
	// test function and every data row.
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	// Each _data function adds the rows its test runs once per row, reading the columns with
	// QFETCH.
	void hostStreamStartsAndStopsTheTargetsThatFollowIt_data();
	void hostStreamStartsAndStopsTheTargetsThatFollowIt();
	void contextChangesWaitForTheDualFormatStream();
	void profileReloadWithCanvasesInUse_data();
	void profileReloadWithCanvasesInUse();
	void sceneCollectionChangeStopsOnlyCanvasOutputs();
	void sceneReferencesFollowTheHostScenes_data();
	void sceneReferencesFollowTheHostScenes();
	void hostSceneNamesAreListedOnceSortedIgnoringCase();

private:
	// The host streams to its Twitch service with the vertical canvas as its extra track.
	void makeDualFormat();
	// The settings of another profile: the vertical target "other" and a blue vertical canvas of 240 x 400.
	bool saveOtherProfile(const QString &folder);

	// Gives each test its host, RTMP server (server) and streaming helper (streaming), and
	// rebuilds the manager between tests.
	CanvasTestFixture fixture_;
	// Made once in initTestCase and released in cleanupTestCase before the fixture stops, so it is
	// not still held when stop() returns its count.
	OBSServiceAutoRelease twitchService_;
	// Points into the fixture; set in init and cleared in cleanup, so it is valid only inside a
	// test.
	OutputManager *manager_ = nullptr;
};

void HostEventsTest::initTestCase()
{
	QString error;
	// The host gets two scenes of one colour each; the names and colours are what later checks and
	// renames use.
	QVERIFY2(fixture_.start({{kSceneA, kYellow}, {kSceneB, kMagenta}}, &error), qPrintable(error));
	// The "service" key picks the Twitch entry of the rtmp_common service type.
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_string(settings, "service", "Twitch");
	// A private service is not listed among the host's services; the test hands it to the host
	// only in makeDualFormat.
	twitchService_ = obs_service_create_private("rtmp_common", "host-twitch", settings);
	QVERIFY(twitchService_);
}

void HostEventsTest::cleanupTestCase()
{
	twitchService_ = nullptr;
	// stop() must report 0, so every reference taken during the run has to be gone by now.
	QCOMPARE(fixture_.stop(), 0L);
}

void HostEventsTest::init()
{
	// beginTest has to run first: manager() returns the manager made for this test.
	fixture_.beginTest();
	manager_ = &fixture_.manager();
	// Every test starts with a red 180 x 320 vertical layout and a blue 320 x 180 horizontal
	// layout.
	manager_->canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout(kCanvasSize, u"red"_s));
	manager_->canvasLayout(EncoderGroup::HorizontalCanvas).setLayout(flatLayout({320, 180}, u"blue"_s));
}

void HostEventsTest::cleanup()
{
	// Cleared before endTest so nothing uses the manager the fixture is about to drop.
	manager_ = nullptr;
	fixture_.endTest();
}

void HostEventsTest::makeDualFormat()
{
	QString error;
	// The vertical canvas must exist before its uuid can be written into the host's profile below.
	QVERIFY2(manager_->ensureVerticalCanvas(&error), qPrintable(error));
	fixture_.streaming->host->setStreamingService(twitchService_);
	// The profile turns on multitrack video with the vertical canvas's uuid as the extra canvas,
	// written upper-cased; the state check below still has to find the canvas.
	QVERIFY(fixture_.streaming->host->setProfileConfig(
		"[Stream1]\nEnableMultitrackVideo=true\nMultitrackExtraCanvas=" +
		manager_->verticalCanvasUuid().toUpper().toUtf8() + "\n"));
	// A failed check here returns from this helper only; QtTest records it as the test's failure.
	QCOMPARE(manager_->twitchDualFormatState(), TwitchDualFormatState::UsesVerticalCanvas);
}

bool HostEventsTest::saveOtherProfile(const QString &folder)
{
	// A second manager on another folder lives only for this call; what it stores there is what a
	// later profile reload reads.
	StreamingManager other(folder);
	other.manager.canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout({240, 400}, u"blue"_s));
	// The result is whether the target was added; the layout set just before belongs to the same
	// profile.
	return other.manager.addTarget(serverTarget(u"other"_s, *fixture_.server, EncoderGroup::Vertical));
}

void HostEventsTest::hostStreamStartsAndStopsTheTargetsThatFollowIt_data()
{
	// suppressed: the manager is told the host's stream was started by its own controls; started:
	// the targets expected to start with the host.
	QTest::addColumn<bool>("suppressed");
	QTest::addColumn<bool>("dualFormat");
	QTest::addColumn<QStringList>("started");
	QTest::newRow("host stream") << false << false << QStringList{u"auto"_s, u"twitch"_s};
	// With start handling suppressed no target auto-starts, even in Dual Format.
	QTest::newRow("started by the stream controls") << true << true << QStringList();
	// The host's own Twitch stream carries Dual Format, so the target with platformId "twitch" is
	// not started beside it; "auto" still is.
	QTest::newRow("Twitch Dual Format") << false << true << QStringList{u"auto"_s};
}

void HostEventsTest::hostStreamStartsAndStopsTheTargetsThatFollowIt()
{
	QFETCH(bool, suppressed);
	QFETCH(bool, dualFormat);
	QFETCH(QStringList, started);
	// Four targets: two that auto-start (one on Twitch), a disabled one that would auto-start, and
	// one that does not stop with the host.
	OutputTarget automatic = serverTarget(u"auto"_s, *fixture_.server);
	automatic.autoStartWithObs = true;
	OutputTarget twitch = serverTarget(u"twitch"_s, *fixture_.server);
	twitch.platformId = u"twitch"_s;
	twitch.autoStartWithObs = true;
	OutputTarget disabled = serverTarget(u"disabled"_s, *fixture_.server);
	disabled.autoStartWithObs = true;
	// Disabled, so the host start must not start it.
	disabled.enabled = false;
	OutputTarget keeps = serverTarget(u"keeps"_s, *fixture_.server);
	// autoStopWithObs false: the host stop must leave this one running.
	keeps.autoStopWithObs = false;
	for (const OutputTarget &target : {automatic, twitch, disabled, keeps}) {
		fixture_.streaming->add(target);
	}
	// Started by hand; a host stop still stops what follows it, enabled or not.
	QVERIFY(manager_->startTarget(disabled.id) && fixture_.streaming->waitForLive(disabled.id));
	// Started by hand so the host stop can be seen leaving it live.
	QVERIFY(manager_->startTarget(keeps.id) && fixture_.streaming->waitForLive(keeps.id));
	// Dual Format is set after the hand starts, so only the host start sees it.
	if (dualFormat) {
		makeDualFormat();
	}
	if (suppressed) {
		// Must come before handleObsStreamingStarted, which is the call it changes.
		manager_->suppressObsStartHandling();
	}

	manager_->handleObsStreamingStarted();

	// Dual Format follows the host start even when auto-start is skipped, as in the suppressed row
	// where dualFormat is true.
	QCOMPARE(manager_->isTwitchDualFormatActive(), dualFormat);
	// The info line is logged only in the suppressed row.
	QCOMPARE(logContains(LogLevel::Info,
			     u"OBS streaming started by VRX individual control; skipping auto-start targets."_s),
		 suppressed);
	// Only the two auto-start targets are checked; a target counts as started when its status has
	// left Stopped, and only those are waited for.
	for (const OutputTarget &target : {automatic, twitch}) {
		const bool expected = started.contains(target.id);
		QCOMPARE(manager_->findTarget(target.id)->status != TargetStatus::Stopped, expected);
		QVERIFY(!expected || fixture_.streaming->waitForLive(target.id));
	}

	manager_->handleObsStreamingStopped();

	// The host stop also ends Dual Format.
	QVERIFY(!manager_->isTwitchDualFormatActive());
	// The disabled target stops too, since it was running and follows the host stop.
	for (const QString &targetId : {automatic.id, twitch.id, disabled.id}) {
		QVERIFY2(fixture_.streaming->waitForReleased(targetId), qPrintable(targetId));
		QCOMPARE(manager_->findTarget(targetId)->status, TargetStatus::Stopped);
	}
	// The one that does not stop with the host is still live after the stop.
	QCOMPARE(manager_->findTarget(keeps.id)->status, TargetStatus::Live);
}

void HostEventsTest::contextChangesWaitForTheDualFormatStream()
{
	// The profile the host switches to.
	QTemporaryDir otherProfile;
	// The other profile holds only the vertical target "other" and a blue 240 x 400 vertical
	// layout.
	QVERIFY(saveOtherProfile(otherProfile.path()));
	QVERIFY(manager_->addTarget(serverTarget(u"mine"_s, *fixture_.server)));
	makeDualFormat();
	const QString uuid = manager_->verticalCanvasUuid();
	// The manager is told of the start and the host reports streaming, so Dual Format counts as in
	// use for all that follows.
	manager_->handleObsStreamingStarted();
	fixture_.streaming->host->setStreamingActive(true);
	// The spy is made after the start, so it sees only messages from the context changes below.
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	// Four context changes while Dual Format streams: profile switch and reload, scene collection
	// change and vertical release.
	fixture_.streaming->host->setProfileFolder(otherProfile.path());
	manager_->reloadSettingsForProfile();
	manager_->prepareSceneCollectionChange();
	manager_->releaseVerticalCanvas();
	// A white 200 x 360 layout; replacing the canvas for it is refused, and ensureVerticalCanvas
	// returns true with no error, keeping the canvas as the uuid check below shows.
	manager_->canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout({200, 360}, u"white"_s));
	QString error;
	QVERIFY(!manager_->ensureModuleCanvas(&error, EncoderGroup::Vertical));
	QCOMPARE(error, u"VRX Vertical is active in OBS Twitch Dual Format and cannot be replaced while streaming."_s);
	QVERIFY(manager_->ensureVerticalCanvas(&error));
	QVERIFY(error.isEmpty());

	// Nothing changed but the waiting change.
	QVERIFY(manager_->isContextChangeDeferred());
	// The old profile's single target is still the only one.
	QCOMPARE(manager_->targets().size(), 1);
	QCOMPARE(manager_->targets().first().id, u"mine"_s);
	QCOMPARE(manager_->verticalCanvasUuid(), uuid);
	// The first status message tells the user the reload waits for the stream.
	QCOMPARE(messages.value(0).value(0).toString(),
		 u"VRX profile reload will complete after the active Twitch Dual Format stream stops."_s);
	for (const QString &warning :
	     {u"Deferred OBS profile reload while Twitch Dual Format is using the VRX Vertical canvas."_s,
	      u"Deferring VRX Vertical scene references while Twitch Dual Format is streaming."_s,
	      u"Deferred VRX Vertical canvas release while OBS Twitch Dual Format is active."_s}) {
		QVERIFY2(logContains(LogLevel::Warning, warning), qPrintable(warning));
	}
	// The reload's own info line is absent, so the reload itself has not run yet.
	QVERIFY(!logContains(LogLevel::Info, u"Reloading VRX settings for the current OBS profile."_s));

	// The host stops reporting streaming before the manager hears of the stop.
	fixture_.streaming->host->setStreamingActive(false);
	manager_->handleObsStreamingStopped();

	// The stop applies the waiting change and clears the deferred flag.
	QVERIFY(!manager_->isContextChangeDeferred());
	QVERIFY(logContains(LogLevel::Info,
			    u"Applying the OBS context change deferred during Twitch Dual Format streaming."_s));
	QCOMPARE(manager_->targets().size(), 1);
	// The reload now read the other profile, whose one target is "other".
	QCOMPARE(manager_->targets().first().id, u"other"_s);
	// The vertical canvas was let go and found again at the new profile's size.
	QCOMPARE(manager_->verticalCanvasUuid(), uuid);
	// The stream shows the other profile's blue 240 x 400 layout, not the white 200 x 360 one set
	// during the wait, which the reload replaced.
	QVERIFY(manager_->startTarget(u"other"_s) && fixture_.streaming->waitForLive(u"other"_s));
	QVERIFY2(fixture_.streamShows(u"key-other"_s, {240, 400}, kBlue, &error), qPrintable(error));
}

void HostEventsTest::profileReloadWithCanvasesInUse_data()
{
	// false reloads the same profile; true points the host at the saved other profile first.
	QTest::addColumn<bool>("otherProfile");
	QTest::newRow("same profile: scene references refreshed") << false;
	QTest::newRow("other profile: everything replaced") << true;
}

void HostEventsTest::profileReloadWithCanvasesInUse()
{
	QFETCH(bool, otherProfile);
	QTemporaryDir other;
	// Saved in both rows, though only the other-profile row switches to it.
	QVERIFY(saveOtherProfile(other.path()));
	// All four targets, one for each picture, are live before the reload.
	const QList<OutputTarget> targets = targetOfEachCanvas(*fixture_.server);
	for (const OutputTarget &target : targets) {
		QVERIFY(manager_->addTarget(target));
		QVERIFY2(manager_->startTarget(target.id) && fixture_.streaming->waitForLive(target.id),
			 qPrintable(target.id));
	}
	// Identities taken before the reload, to compare after it.
	const QString uuid = manager_->verticalCanvasUuid();
	const CanvasRef horizontal = manager_->moduleCanvas(EncoderGroup::HorizontalCanvas);
	const OBSSourceAutoRelease sceneA = obs_get_source_by_name(kSceneA.toUtf8().constData());
	// Renamed on the host so the reload finds the "scene" target's reference under a new name.
	obs_source_set_name(sceneA, "Scene A renamed");
	if (otherProfile) {
		fixture_.streaming->host->setProfileFolder(other.path());
	}
	QSignalSpy messages(manager_, &OutputManager::statusMessage);
	QSignalSpy targetChanges(manager_, &OutputManager::targetsChanged);
	QSignalSpy verticalChanges(manager_, &OutputManager::verticalLayoutChanged);

	manager_->reloadSettingsForProfile();

	// The name is put back right away so later checks and rows see Scene A again.
	obs_source_set_name(sceneA, kSceneA.toUtf8().constData());
	// Both rows announce target and vertical layout changes.
	QVERIFY(targetChanges.count() > 0 && verticalChanges.count() > 0);
	// Same profile: the four targets and their four runtimes stay, the scene target follows the
	// rename, the horizontal canvas is the same object, and no status message is sent.
	if (!otherProfile) {
		QCOMPARE(manager_->targets().size(), targets.size());
		QCOMPARE(manager_->findTarget(u"scene"_s)->sceneName, u"Scene A renamed"_s);
		QCOMPARE(OutputManagerTestAccess::runtimeCount(*manager_), int(targets.size()));
		QCOMPARE(manager_->moduleCanvas(EncoderGroup::HorizontalCanvas), horizontal.Get());
		QVERIFY(messages.isEmpty());
		return;
	}
	// Other profile: every runtime and shared encoder set is gone, only "other" is left, and the
	// horizontal and scene canvases are removed.
	QCOMPARE(messages.last().value(0).toString(), u"Loaded VRX settings for the current OBS profile."_s);
	QCOMPARE(OutputManagerTestAccess::runtimeCount(*manager_), 0);
	QCOMPARE(manager_->sharedEncoderSetCount(), 0);
	QCOMPARE(manager_->targets().size(), 1);
	QVERIFY(canvas::isRemoved(horizontal));
	QVERIFY(!manager_->moduleCanvas(EncoderGroup::Vertical));
	QVERIFY(!manager_->sceneCanvas(u"scene"_s));
	for (const OutputTarget &target : targets) {
		// Each old target's stream has to leave the server.
		QVERIFY2(fixture_.server->waitForStreamGone(target.streamKey, kWaitMs), qPrintable(target.id));
	}
	// The old outputs go on threads of their own; once they have let go of the vertical canvas's video, the canvas
	// is resized in place and keeps its identity.
	QVERIFY(waitUntil([&] { return OutputManagerTestAccess::releasingTargets(*manager_).isEmpty(); }, kWaitMs));
	// The shell prepares the vertical canvas again after a profile change.
	QString error;
	QVERIFY2(manager_->ensureVerticalCanvas(&error), qPrintable(error));
	// The uuid matches: the canvas was resized, not replaced.
	QCOMPARE(manager_->verticalCanvasUuid(), uuid);
	QVERIFY(manager_->startTarget(u"other"_s) && fixture_.streaming->waitForLive(u"other"_s));
	// The stream shows the other profile's blue 240 x 400 picture.
	QVERIFY2(fixture_.streamShows(u"key-other"_s, {240, 400}, kBlue, &error), qPrintable(error));
}

void HostEventsTest::sceneCollectionChangeStopsOnlyCanvasOutputs()
{
	// The same four targets as above are live before the collection change.
	const QList<OutputTarget> targets = targetOfEachCanvas(*fixture_.server);
	for (const OutputTarget &target : targets) {
		fixture_.streaming->add(target);
		QVERIFY2(manager_->startTarget(target.id) && fixture_.streaming->waitForLive(target.id),
			 qPrintable(target.id));
	}
	// Kept to check the same canvas comes back after the new collection.
	const CanvasRef vertical = manager_->moduleCanvas(EncoderGroup::Vertical);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	manager_->prepareSceneCollectionChange();

	// The status message names the outputs stopped before the change.
	QCOMPARE(messages.last().value(0).toString(),
		 u"Stopped VRX canvas/separate-scene outputs before changing the OBS scene collection."_s);
	// The program target depends on no canvas or scene of ours, so its runtime stays and it is
	// still live.
	QVERIFY(manager_->findRuntime(u"program"_s));
	QCOMPARE(manager_->findTarget(u"program"_s)->status, TargetStatus::Live);
	// The vertical, horizontal and scene targets each lose their runtime, are Stopped and Idle,
	// log their stop, and leave the server.
	for (const QString &targetId : {u"vertical"_s, u"horizontal"_s, u"scene"_s}) {
		QVERIFY(!manager_->findRuntime(targetId));
		QCOMPARE(manager_->findTarget(targetId)->status, TargetStatus::Stopped);
		QCOMPARE(manager_->runtimeStatus(targetId).outputState, OutputState::Idle);
		QVERIFY(logContains(
			LogLevel::Info,
			u"Stopped scene-dependent output %1 before OBS scene collection cleanup."_s.arg(targetId)));
		QVERIFY(fixture_.server->waitForStreamGone(u"key-"_s + targetId, kWaitMs));
	}
	// All three canvases are let go along with their outputs.
	QVERIFY(!manager_->moduleCanvas(EncoderGroup::Vertical));
	QVERIFY(!manager_->moduleCanvas(EncoderGroup::HorizontalCanvas));
	QVERIFY(!manager_->sceneCanvas(u"scene"_s));
	// One shared encoder set is left, with only the program output still running.
	QCOMPARE(manager_->sharedEncoderSetCount(), 1);

	// The new collection is loaded: the shell refreshes references and prepares the vertical canvas again.
	manager_->migrateObsSceneIdentities();
	// Scene links are applied again after migrating identities, then the vertical canvas is asked
	// for again.
	manager_->applySceneLinks();
	QString error;
	QVERIFY2(manager_->ensureVerticalCanvas(&error), qPrintable(error));
	// The vertical canvas comes back as the same object.
	QCOMPARE(manager_->moduleCanvas(EncoderGroup::Vertical), vertical.Get());
	QVERIFY(manager_->startTarget(u"vertical"_s) && fixture_.streaming->waitForLive(u"vertical"_s));
	// It streams the red 180 x 320 layout set in init.
	QVERIFY2(fixture_.streamShows(u"key-vertical"_s, kCanvasSize, kRed, &error), qPrintable(error));
	// The program output ran through the whole change.
	QVERIFY(obs_output_active(manager_->findRuntime(u"program"_s)->output));
}

void HostEventsTest::sceneReferencesFollowTheHostScenes_data()
{
	// name and uuid are the target's stored scene reference; renameSceneA renames Scene A on the
	// host; saveFails breaks saving; the expected columns are the reference after migration.
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("uuid");
	QTest::addColumn<bool>("renameSceneA");
	QTest::addColumn<bool>("saveFails");
	QTest::addColumn<QString>("expectedName");
	QTest::addColumn<QString>("expectedUuid");
	// Read while the data rows are built; the scenes from initTestCase keep these uuids for the
	// run.
	const QString uuidA = sourceUuid(kSceneA);
	const QString uuidB = sourceUuid(kSceneB);
	// An all-zero uuid that names no host scene.
	const QString gone = u"00000000-0000-0000-0000-000000000000"_s;
	// The uuid still finds the renamed scene, so the name follows it.
	QTest::newRow("renamed scene") << kSceneA << uuidA << true << false << u"Scene A renamed"_s << uuidA;
	// A uuid that finds no scene leaves both the old name and the uuid alone.
	QTest::newRow("uuid of no scene keeps both") << u"Old"_s << gone << false << false << u"Old"_s << gone;
	QTest::newRow("name only gets the uuid") << kSceneB << QString() << false << false << kSceneB << uuidB;
	QTest::newRow("uuid only gets the name") << QString() << uuidB << false << false << kSceneB << uuidB;
	// Blanks around the name and uuid are trimmed before the lookup.
	QTest::newRow("blanks trimmed") << u" Scene B "_s << u" %1 "_s.arg(uuidB) << false << false << kSceneB << uuidB;
	// With saving broken the found uuid is not kept and the stored reference stays as it was.
	QTest::newRow("failed save keeps them") << kSceneB << QString() << false << true << kSceneB << QString();
}

void HostEventsTest::sceneReferencesFollowTheHostScenes()
{
	QFETCH(QString, name);
	QFETCH(QString, uuid);
	QFETCH(bool, renameSceneA);
	QFETCH(bool, saveFails);
	QFETCH(QString, expectedName);
	QFETCH(QString, expectedUuid);
	OutputTarget target = serverTarget(u"t"_s, *fixture_.server);
	target.sceneMode = SceneMode::FixedScene;
	target.sceneName = name;
	target.sceneUuid = uuid;
	// The route holds the same reference in all four fields, so one check covers them after
	// migration.
	target.sceneRoutes = {{name, uuid, name, uuid}};
	fixture_.streaming->add(target);
	const OBSSourceAutoRelease sceneA = obs_get_source_by_name(kSceneA.toUtf8().constData());
	if (renameSceneA) {
		obs_source_set_name(sceneA, "Scene A renamed");
	}
	if (saveFails) {
		// Settings are saved once first; breakSaves then runs only if that save worked, and makes
		// the next save fail.
		QVERIFY(manager_->saveSettings() && breakSaves(fixture_.profile->path()));
	}
	// For "name only gets the uuid" the uuid goes from empty to Scene B's, so changed is true; for
	// "uuid of no scene keeps both" nothing differs, so it is false.
	const bool changed = expectedName != name || expectedUuid != uuid;
	QSignalSpy changes(manager_, &OutputManager::targetsChanged);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	manager_->migrateObsSceneIdentities();

	// Put back before checking, so a failed check does not leave the rename behind.
	obs_source_set_name(sceneA, kSceneA.toUtf8().constData());
	const OutputTarget &stored = *manager_->findTarget(target.id);
	QCOMPARE(stored.sceneName, expectedName);
	QCOMPARE(stored.sceneUuid, expectedUuid);
	const SceneRoute route{expectedName, expectedUuid, expectedName, expectedUuid};
	QCOMPARE(stored.sceneRoutes, QList<SceneRoute>{route});
	// targetsChanged fires once only when the reference changed and the save worked; the
	// failed-save row changes it but sees no signal.
	QCOMPARE(changes.count(), changed && !saveFails ? 1 : 0);
	if (saveFails) {
		QCOMPARE(messages.last().value(0).toString(),
			 u"Failed to migrate OBS scene identities. Existing scene settings were kept."_s);
		// Saving is repaired so the following rows and tests can save.
		QVERIFY(repairSaves(fixture_.profile->path()));
	}
}

void HostEventsTest::hostSceneNamesAreListedOnceSortedIgnoringCase()
{
	std::vector<OBSSourceAutoRelease> scenes;
	std::vector<obs_source_t *> listed;
	// Four scenes whose names differ only in case; the vector keeps a reference to each, and
	// listed holds the raw pointers the host is given.
	for (const char *name : {"b", "A", "a", "B"}) {
		scenes.emplace_back(obs_scene_get_source(obs_scene_create_private(name)));
		listed.push_back(scenes.back());
	}
	// The first scene, "b", is listed twice to check that a name is listed once.
	listed.push_back(scenes.front());
	fixture_.streaming->host->setScenes(listed);

	// Names equal ignoring case keep the host's listing order: A was listed before a, and b before
	// B.
	QCOMPARE(manager_->obsSceneNames(), (QStringList{u"A"_s, u"a"_s, u"b"_s, u"B"_s}));
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(HostEventsTest)
#include "tst_HostEvents.moc"
