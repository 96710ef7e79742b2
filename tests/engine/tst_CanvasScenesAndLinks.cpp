// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// A small canvas. The vertical stream and the canvas's own video are checked at this size.
const QSize kCanvasSize(180, 320);
const QString kSceneA = u"Scene A"_s;
const QString kSceneB = u"Scene B"_s;
const QString kRedScene = u"Red scene"_s;
const QString kBlueScene = u"Blue scene"_s;

// One source over the whole canvas of these tests.
VerticalLayout canvasOf(const QString &source)
{
	// Every layout here is one source at 180 by 320. The tests tell scenes apart only by the
	// source's colour.
	return flatLayout(kCanvasSize, source);
}

SceneLink link(const QString &sceneName, const QString &sceneUuid, const QString &canvasSceneId)
{
	// The link names the host scene, by name and optional uuid, and the canvas scene it switches
	// to. The fourth field is left empty.
	return {sceneName, sceneUuid, canvasSceneId, QString()};
}

} // namespace

// This lets the data function use QList<SceneRoute> as a column type.
Q_DECLARE_METATYPE(vrx::SceneRoute)

// The canvases' own scenes, the links that make a canvas follow the host's scene, and the scene modes and routes
// of targets that stream chosen host scenes; every change is saved, and undone when the save fails.
class CanvasScenesAndLinksTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void hostSceneChangeSwitchesCanvasesAndRoutedScenes();
	void linksMatchTheHostSceneByUuidOrTrimmedName_data();
	void linksMatchTheHostSceneByUuidOrTrimmedName();
	void removingACanvasSceneDropsOnlyItsLinks();
	void failedSavesUndoTheChange_data();
	void failedSavesUndoTheChange();
	void sceneRoutesAreSetReplacedAndCleared_data();
	void sceneRoutesAreSetReplacedAndCleared();
	void sceneModeToFollowTheHostReleasesTheSceneCanvas();
	void runningTargetsKeepModeAndRoutes();
	void savedLayoutThatCannotReachTheLiveCanvasIsReported();
	void hostSceneNamesResolveByUuid_data();
	void hostSceneNamesResolveByUuid();

private:
	// The id of a new scene of the vertical canvas with a flat layout of the source.
	QString addCanvasScene(const QString &name, const QString &source);

	CanvasTestFixture fixture_;
	// Set in init from the fixture and cleared in cleanup, so it is valid only inside a test.
	OutputManager *manager_ = nullptr;
};

void CanvasScenesAndLinksTest::initTestCase()
{
	QString error;
	// Four host scenes, each showing one colour, so a stream's colour tells which scene it
	// carries.
	QVERIFY2(fixture_.start({{kSceneA, kYellow}, {kSceneB, kMagenta}, {kRedScene, kRed}, {kBlueScene, kBlue}},
				&error),
		 qPrintable(error));
}

void CanvasScenesAndLinksTest::cleanupTestCase()
{
	// stop returns the host's count of leaked allocations, which must be none.
	QCOMPARE(fixture_.stop(), 0L);
}

void CanvasScenesAndLinksTest::init()
{
	fixture_.beginTest();
	manager_ = &fixture_.manager();
	// Each test starts with the vertical canvas's active scene showing red, saved to the profile.
	manager_->canvasLayout(EncoderGroup::Vertical).setLayout(canvasOf(u"red"_s));
	QVERIFY(manager_->saveSettings());
}

void CanvasScenesAndLinksTest::cleanup()
{
	manager_ = nullptr;
	// manager_ is cleared before endTest, so nothing in this class uses the manager after the
	// fixture ends the test.
	fixture_.endTest();
}

QString CanvasScenesAndLinksTest::addCanvasScene(const QString &name, const QString &source)
{
	// The layout set right after creation becomes the new scene's. A failed save gives an empty
	// id, which callers check.
	const QString id = manager_->createCanvasScene(name, EncoderGroup::Vertical);
	manager_->canvasLayout(EncoderGroup::Vertical).setLayout(canvasOf(source));
	return manager_->saveCanvasLayout(EncoderGroup::Vertical) ? id : QString();
}

void CanvasScenesAndLinksTest::hostSceneChangeSwitchesCanvasesAndRoutedScenes()
{
	const QString redId = manager_->canvasLayout(EncoderGroup::Vertical).activeSceneId();
	const QString blueId = addCanvasScene(u"Blue"_s, u"blue"_s);
	QVERIFY(!blueId.isEmpty());
	// The padded name is trimmed, and the link picks up the uuid of the host scene of that name,
	// as the next line checks.
	manager_->setSceneLink(link(u" Scene A "_s, QString(), redId), EncoderGroup::Vertical);
	manager_->setSceneLink(link(kSceneB, QString(), blueId), EncoderGroup::Vertical);
	QCOMPARE(manager_->sceneLinks(EncoderGroup::Vertical).first().sceneUuid, sourceUuid(kSceneA));
	OutputTarget routed = serverTarget(u"routed"_s, *fixture_.server);
	// The routed target carries host scene A as Red scene and B as Blue scene, so its colour
	// follows the host's scene the same way the canvas's does.
	routed.sceneMode = SceneMode::LinkedScene;
	fixture_.streaming->add(routed);
	QVERIFY(manager_->setSceneRoutes(routed.id, kSceneA, kRedScene));
	QVERIFY(manager_->setSceneRoutes(routed.id, kSceneB, kBlueScene));
	const OBSSourceAutoRelease sceneA = obs_get_source_by_name(kSceneA.toUtf8().constData());
	const OBSSourceAutoRelease sceneB = obs_get_source_by_name(kSceneB.toUtf8().constData());
	fixture_.streaming->host->setCurrentScene(sceneA);
	// Following starts with the link of the host's current scene.
	manager_->setFollowObsScene(true, EncoderGroup::Vertical);
	QCOMPARE(manager_->canvasLayout(EncoderGroup::Vertical).activeSceneId(), redId);
	const OutputTarget vertical = serverTarget(u"vertical"_s, *fixture_.server, EncoderGroup::Vertical);
	QElapsedTimer sinceStart;
	sinceStart.start();
	QVERIFY(fixture_.streaming->startLive(vertical));
	QVERIFY(manager_->startTarget(routed.id) && fixture_.streaming->waitForLive(routed.id));
	const EncoderGroupSettings routedSettings = manager_->targetEncoderSettings(routed);
	const QSize routedSize(routedSettings.width, routedSettings.height);
	QString error;
	QVERIFY2(fixture_.streamsShow({{u"key-vertical"_s, kCanvasSize}, {u"key-routed"_s, routedSize}}, kRed, &error),
		 qPrintable(error));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);
	QSignalSpy horizontalChanges(manager_, &OutputManager::horizontalLayoutChanged);

	fixture_.streaming->host->setCurrentScene(sceneB);
	manager_->applySceneLinks();
	// The moment of the switch, against the same timer the streams are measured on.
	const qint64 switchedAtMs = sinceStart.elapsed();

	QCOMPARE(manager_->canvasLayout(EncoderGroup::Vertical).activeSceneId(), blueId);
	QCOMPARE(messages.value(0).value(0).toString(), u"VRX Vertical scene linked to Scene B"_s);
	// A single host scene change emits horizontalLayoutChanged exactly once.
	QCOMPARE(horizontalChanges.count(), 1);
	// The canvas follows the link at once; the streams, which run behind it on a loaded machine, once they carry
	// the moment of the change.
	QVERIFY2(fixture_.videoShows(fixture_.frontendCanvasVideo(u"VRX Vertical"_s), kBlue, &error),
		 qPrintable(error));
	for (const QString &id : {vertical.id, routed.id}) {
		// Each stream must carry media from after the switch before its colour is checked, so a
		// stream still playing older frames is not read as showing red.
		QVERIFY2(fixture_.streamCarries(manager_->findRuntime(id)->output, switchedAtMs, sinceStart, &error),
			 qPrintable(error));
	}
	QVERIFY2(fixture_.streamsShow({{u"key-vertical"_s, kCanvasSize}, {u"key-routed"_s, routedSize}}, kBlue, &error),
		 qPrintable(error));
}

void CanvasScenesAndLinksTest::linksMatchTheHostSceneByUuidOrTrimmedName_data()
{
	QTest::addColumn<bool>("storeUuid");
	QTest::addColumn<QString>("renamedTo");
	QTest::addColumn<bool>("canvasSceneRemoved");
	QTest::addColumn<bool>("applied");
	QTest::newRow("uuid, host scene renamed") << true << u"Scene A renamed"_s << false << true;
	QTest::newRow("name only, host scene kept") << false << QString() << false << true;
	// A link stored by name only is lost when the host scene is renamed. A link with a uuid
	// follows the rename.
	QTest::newRow("name only, host scene renamed") << false << u"Scene A renamed"_s << false << false;
	QTest::newRow("canvas scene removed") << true << QString() << true << false;
}

void CanvasScenesAndLinksTest::linksMatchTheHostSceneByUuidOrTrimmedName()
{
	QFETCH(bool, storeUuid);
	QFETCH(QString, renamedTo);
	QFETCH(bool, canvasSceneRemoved);
	QFETCH(bool, applied);
	CanvasLayoutModel &model = manager_->canvasLayout(EncoderGroup::Vertical);
	const QString firstId = model.activeSceneId();
	const QString linkedId = addCanvasScene(u"Linked"_s, u"blue"_s);
	QVERIFY(model.selectScene(firstId));
	// A link made while no host scene had its name keeps the name only.
	const OBSSourceAutoRelease sceneA = obs_get_source_by_name(kSceneA.toUtf8().constData());
	if (!storeUuid) {
		// With no host scene named "Scene A" when the link is made, the link can store no uuid. In
		// the other rows it stores scene A's uuid.
		obs_source_set_name(sceneA, "Scene A elsewhere");
	}
	manager_->setSceneLink(link(u"Scene A "_s, QString(), linkedId), EncoderGroup::Vertical);
	// The host scene is then named as the row asks, or back to "Scene A" when no rename is given.
	obs_source_set_name(sceneA, (renamedTo.isEmpty() ? kSceneA : renamedTo).toUtf8().constData());
	QCOMPARE(manager_->sceneLinks(EncoderGroup::Vertical).size(), 1);
	QCOMPARE(manager_->sceneLinks(EncoderGroup::Vertical).first().sceneUuid.isEmpty(), !storeUuid);
	if (canvasSceneRemoved) {
		QVERIFY(model.removeScene(linkedId));
	}
	fixture_.streaming->host->setCurrentScene(sceneA);
	const QString current = manager_->currentObsSceneName();

	// The link fails when its uuid is missing and the name changed, or when its canvas scene is
	// gone. Only the second case logs a warning.
	const bool result = manager_->applySceneLink(current, EncoderGroup::Vertical);
	// Scene A gets its name back, so later rows and tests find it.
	obs_source_set_name(sceneA, kSceneA.toUtf8().constData());

	QCOMPARE(result, applied);
	QCOMPARE(model.activeSceneId(), applied ? linkedId : firstId);
	QCOMPARE(logContains(LogLevel::Warning,
			     u"Failed to apply VRX Vertical scene link for %1: VRX scene is missing."_s.arg(current)),
		 canvasSceneRemoved);
}

void CanvasScenesAndLinksTest::removingACanvasSceneDropsOnlyItsLinks()
{
	const QString keptId = manager_->canvasLayout(EncoderGroup::Vertical).activeSceneId();
	const QString removedId = addCanvasScene(u"Removed"_s, u"blue"_s);
	manager_->setSceneLink(link(kSceneA, QString(), removedId), EncoderGroup::Vertical);
	manager_->setSceneLink(link(kSceneB, QString(), keptId), EncoderGroup::Vertical);
	// A link of the other canvas that happens to carry the same id.
	manager_->setSceneLink(link(kSceneA, QString(), removedId), EncoderGroup::HorizontalCanvas);
	QSignalSpy verticalChanges(manager_, &OutputManager::verticalLayoutChanged);

	// The removal emits one vertical change and drops only the vertical link to the removed scene.
	QVERIFY(manager_->removeCanvasScene(removedId, EncoderGroup::Vertical));

	QCOMPARE(verticalChanges.count(), 1);
	QCOMPARE(manager_->canvasLayout(EncoderGroup::Vertical).scenes().size(), 1);
	QCOMPARE(manager_->sceneLinks(EncoderGroup::Vertical).size(), 1);
	QCOMPARE(manager_->sceneLinks(EncoderGroup::Vertical).first().verticalSceneId, keptId);
	QCOMPARE(manager_->sceneLinks(EncoderGroup::HorizontalCanvas).size(), 1);
	// A manager loaded fresh from the profile must see the same links and scenes, which shows the
	// removal was saved.
	StreamingManager reloaded(fixture_.profile->path());
	QCOMPARE(reloaded.manager.sceneLinks(EncoderGroup::Vertical), manager_->sceneLinks(EncoderGroup::Vertical));
	QCOMPARE(reloaded.manager.canvasLayout(EncoderGroup::Vertical).scenes(),
		 manager_->canvasLayout(EncoderGroup::Vertical).scenes());

	// The last scene stays, and nothing is saved.
	QVERIFY(!manager_->removeCanvasScene(keptId, EncoderGroup::Vertical));
	QCOMPARE(verticalChanges.count(), 1);
	QCOMPARE(manager_->canvasLayout(EncoderGroup::Vertical).scenes().size(), 1);
}

void CanvasScenesAndLinksTest::failedSavesUndoTheChange_data()
{
	QTest::addColumn<QString>("operation");
	QTest::addColumn<QString>("message");
	// create and remove have no message of their own to check. Only the general save failure
	// message is expected for them.
	QTest::newRow("create canvas scene") << u"create"_s << QString();
	QTest::newRow("remove canvas scene") << u"remove"_s << QString();
	QTest::newRow("follow the host") << u"follow"_s << u"Failed to save OBS scene link setting."_s;
	QTest::newRow("set link") << u"link"_s << u"Failed to save VRX Vertical scene link."_s;
	QTest::newRow("remove link") << u"unlink"_s << u"Failed to remove VRX Vertical scene link."_s;
	QTest::newRow("scene mode") << u"mode"_s << u"Failed to save output scene settings."_s;
	QTest::newRow("route") << u"route"_s << u"Failed to save output scene route."_s;
}

void CanvasScenesAndLinksTest::failedSavesUndoTheChange()
{
	QFETCH(QString, operation);
	QFETCH(QString, message);
	// State captured before saves are broken. Each operation must leave all of it as it was.
	const QString linkedId = addCanvasScene(u"Linked"_s, u"blue"_s);
	manager_->setSceneLink(link(kSceneA, QString(), linkedId), EncoderGroup::Vertical);
	OutputTarget target = manualTarget(u"t"_s, kUnreachableServer, u"key"_s);
	target.sceneMode = SceneMode::FixedScene;
	target.sceneName = kRedScene;
	QVERIFY(manager_->addTarget(target));
	QVERIFY(manager_->setSceneRoutes(target.id, kSceneA, kRedScene));
	const QList<OutputTarget> targets = manager_->targets();
	const QList<SceneLink> links = manager_->sceneLinks(EncoderGroup::Vertical);
	const QList<VerticalScene> scenes = manager_->canvasLayout(EncoderGroup::Vertical).scenes();
	const QString activeId = manager_->canvasLayout(EncoderGroup::Vertical).activeSceneId();
	// From here on profile writes fail until repairSaves runs at the end, which lets later tests
	// save again.
	QVERIFY(breakSaves(fixture_.profile->path()));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	// link and unlink return nothing, so result stays false for them, and the state comparisons
	// below do the checking.
	bool result = false;
	if (operation == u"create") {
		result = !manager_->createCanvasScene(u"New"_s, EncoderGroup::Vertical).isEmpty();
	} else if (operation == u"remove") {
		result = manager_->removeCanvasScene(linkedId, EncoderGroup::Vertical);
	} else if (operation == u"follow") {
		manager_->setFollowObsScene(true, EncoderGroup::Vertical);
		result = manager_->followsObsScene(EncoderGroup::Vertical);
	} else if (operation == u"link") {
		manager_->setSceneLink(link(kSceneB, QString(), linkedId), EncoderGroup::Vertical);
	} else if (operation == u"unlink") {
		manager_->removeSceneLink(kSceneA, QString(), EncoderGroup::Vertical);
	} else if (operation == u"mode") {
		result = manager_->setOutputSceneMode(target.id, SceneMode::LinkedScene, kBlueScene);
	} else {
		result = manager_->setSceneRoutes(target.id, kSceneB, kBlueScene);
	}

	QVERIFY(!result);
	QCOMPARE(manager_->targets(), targets);
	QCOMPARE(manager_->sceneLinks(EncoderGroup::Vertical), links);
	QCOMPARE(manager_->canvasLayout(EncoderGroup::Vertical).scenes(), scenes);
	QCOMPARE(manager_->canvasLayout(EncoderGroup::Vertical).activeSceneId(), activeId);
	// The follow row must be undone too: following stays off after its failed save.
	QVERIFY(!manager_->followsObsScene(EncoderGroup::Vertical));
	// The general save failure comes first. The operation's own message, where it has one, comes
	// last.
	QVERIFY(messages.value(0).value(0).toString().startsWith(u"Failed to save VRX settings: "_s));
	if (!message.isEmpty()) {
		QCOMPARE(messages.last().value(0).toString(), message);
	}
	QVERIFY(repairSaves(fixture_.profile->path()));
}

void CanvasScenesAndLinksTest::sceneRoutesAreSetReplacedAndCleared_data()
{
	QTest::addColumn<QList<SceneRoute>>("routes");
	QTest::addColumn<QString>("hostScene");
	QTest::addColumn<QString>("outputScene");
	QTest::addColumn<QList<SceneRoute>>("expected");
	const QString uuidA = sourceUuid(kSceneA);
	const QString uuidB = sourceUuid(kSceneB);
	const QString red = sourceUuid(kRedScene);
	const QString blue = sourceUuid(kBlueScene);
	const SceneRoute aToRed{kSceneA, uuidA, kRedScene, red};
	const SceneRoute aToBlue{kSceneA, uuidA, kBlueScene, blue};
	const SceneRoute bToRed{kSceneB, uuidB, kRedScene, red};
	QTest::newRow("new host scene appended")
		<< QList<SceneRoute>{aToRed} << kSceneB << kRedScene << QList<SceneRoute>{aToRed, bToRed};
	// Matching trims the padded name, and the route is replaced in place, keeping bToRed after it.
	QTest::newRow("route of the host scene replaced") << QList<SceneRoute>{aToRed, bToRed} << u" Scene A "_s
							  << kBlueScene << QList<SceneRoute>{aToBlue, bToRed};
	// A route matched by uuid takes the host scene's current name, so "Old name" becomes Scene A.
	QTest::newRow("matched by uuid after a rename") << QList<SceneRoute>{{u"Old name"_s, uuidA, kRedScene, red}}
							<< kSceneA << kBlueScene << QList<SceneRoute>{aToBlue};
	// An output scene of only whitespace removes the host scene's route instead of storing one.
	QTest::newRow("empty output scene clears the route")
		<< QList<SceneRoute>{aToRed, bToRed} << kSceneA << u" "_s << QList<SceneRoute>{bToRed};
	// A route with a blank host scene and no uuid, or with no output scene, is dropped on any set.
	// The empty output scene for B adds nothing.
	QTest::newRow("incomplete routes dropped") << QList<SceneRoute>{{u" "_s, QString(), kRedScene, red},
									aToRed,
									{kSceneB, uuidB, QString(), QString()}}
						   << kSceneB << QString() << QList<SceneRoute>{aToRed};
}

void CanvasScenesAndLinksTest::sceneRoutesAreSetReplacedAndCleared()
{
	QFETCH(QList<SceneRoute>, routes);
	QFETCH(QString, hostScene);
	QFETCH(QString, outputScene);
	QFETCH(QList<SceneRoute>, expected);
	OutputTarget target = manualTarget(u"t"_s, kUnreachableServer, u"key"_s);
	target.sceneMode = SceneMode::LinkedScene;
	target.sceneRoutes = routes;
	fixture_.streaming->add(target);
	QSignalSpy changes(manager_, &OutputManager::targetsChanged);

	// Clearing a route and dropping incomplete ones still count as a successful set.
	QVERIFY(manager_->setSceneRoutes(target.id, hostScene, outputScene));

	QCOMPARE(manager_->findTarget(target.id)->sceneRoutes, expected);
	// One targetsChanged per call, whatever the number of routes touched.
	QCOMPARE(changes.count(), 1);
	// Saved as they are now.
	StreamingManager reloaded(fixture_.profile->path());
	QCOMPARE(reloaded.manager.findTarget(target.id)->sceneRoutes, expected);
}

void CanvasScenesAndLinksTest::sceneModeToFollowTheHostReleasesTheSceneCanvas()
{
	OutputTarget target = manualTarget(u"t"_s, kUnreachableServer, u"key"_s);
	QVERIFY(manager_->addTarget(target));
	// The padded name is stored trimmed, with the uuid of the host scene of that name.
	QVERIFY(manager_->setOutputSceneMode(target.id, SceneMode::FixedScene, u" Red scene "_s));
	const OutputTarget *stored = manager_->findTarget(target.id);
	QCOMPARE(stored->sceneName, kRedScene);
	QCOMPARE(stored->sceneUuid, sourceUuid(kRedScene));
	QString error;
	// A fixed-scene target gets a canvas of its own for that scene. The next line checks the
	// canvas is there.
	QVERIFY2(manager_->ensureTargetSceneCanvas(*stored, manager_->targetEncoderSettings(*stored), &error),
		 qPrintable(error));
	QVERIFY(manager_->sceneCanvas(target.id));

	// A name without a scene keeps the uuid only while the name stays.
	QVERIFY(manager_->setOutputSceneMode(target.id, SceneMode::LinkedScene, kRedScene));
	QCOMPARE(manager_->findTarget(target.id)->sceneUuid, sourceUuid(kRedScene));
	QVERIFY(manager_->sceneCanvas(target.id));
	// Following the host with a name that matches no scene clears the uuid, and the target's scene
	// canvas is released, leaving no registered canvases.
	QVERIFY(manager_->setOutputSceneMode(target.id, SceneMode::FollowObs, u"No such scene"_s));

	QVERIFY(manager_->findTarget(target.id)->sceneUuid.isEmpty());
	QVERIFY(!manager_->sceneCanvas(target.id));
	QVERIFY(canvas::acquireFrontendCanvases().empty());
}

void CanvasScenesAndLinksTest::runningTargetsKeepModeAndRoutes()
{
	OutputTarget target = serverTarget(u"t"_s, *fixture_.server);
	target.sceneMode = SceneMode::FixedScene;
	target.sceneName = kRedScene;
	QVERIFY(fixture_.streaming->startLive(target));
	const OutputTarget before = *manager_->findTarget(target.id);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);
	QSignalSpy changes(manager_, &OutputManager::targetsChanged);

	// A running target refuses both changes and keeps its mode and routes. Its canvas release is
	// deferred with a warning instead of being done.
	QVERIFY(!manager_->setOutputSceneMode(target.id, SceneMode::FollowObs, QString()));
	QVERIFY(!manager_->setSceneRoutes(target.id, kSceneA, kBlueScene));
	manager_->releaseSceneCanvas(target.id);

	QCOMPARE(*manager_->findTarget(target.id), before);
	QCOMPARE(messages.count(), 2);
	QCOMPARE(messages.value(0).value(0).toString(), u"Stop this target before changing its output scene mode."_s);
	QCOMPARE(messages.value(1).value(0).toString(), u"Stop this target before changing its scene routes."_s);
	// targetsChanged still fires once for each refused call.
	QCOMPARE(changes.count(), 2);
	QVERIFY(logContains(LogLevel::Warning, u"Deferred release of an in-use VRX scene canvas for t."_s));
	QVERIFY(manager_->sceneCanvas(target.id));
	QString error;
	const EncoderGroupSettings settings = manager_->targetEncoderSettings(target);
	const QSize size(settings.width, settings.height);
	// The stream keeps the fixed red scene at its encoder size after the refused calls.
	QVERIFY2(fixture_.streamShows(u"key-t"_s, size, kRed, &error), qPrintable(error));
}

void CanvasScenesAndLinksTest::savedLayoutThatCannotReachTheLiveCanvasIsReported()
{
	const OutputTarget vertical = serverTarget(u"vertical"_s, *fixture_.server, EncoderGroup::Vertical);
	QVERIFY(fixture_.streaming->startLive(vertical));
	VerticalLayout larger = canvasOf(u"blue"_s);
	// The width goes from 180 to 240 while the vertical canvas streams, so the live canvas cannot
	// take the new size.
	larger.width = 240;
	manager_->canvasLayout(EncoderGroup::Vertical).setLayout(larger);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);
	QSignalSpy changes(manager_, &OutputManager::verticalLayoutChanged);

	// The save succeeds even though the live canvas cannot follow. The failure is logged and
	// reported, not returned.
	QVERIFY(manager_->saveCanvasLayout(EncoderGroup::Vertical));

	const QString reason = u"VRX Vertical canvas is in use and cannot change its configuration."_s;
	QVERIFY(logContains(LogLevel::Warning,
			    u"Saved VRX Vertical layout but could not refresh its live canvas: %1"_s.arg(reason)));
	QCOMPARE(messages.value(0).value(0).toString(),
		 u"VRX Vertical layout saved, but live preview refresh failed: %1"_s.arg(reason));
	QCOMPARE(changes.count(), 1);
	StreamingManager reloaded(fixture_.profile->path());
	// The new width is saved, while the running stream keeps 180 by 320 in red.
	QCOMPARE(reloaded.manager.canvasLayout(EncoderGroup::Vertical).layout().width, 240);
	QString error;
	QVERIFY2(fixture_.streamKeepsShowing(u"key-vertical"_s, kCanvasSize, kRed, &error), qPrintable(error));
}

void CanvasScenesAndLinksTest::hostSceneNamesResolveByUuid_data()
{
	QTest::addColumn<QString>("uuid");
	QTest::addColumn<QString>("storedName");
	QTest::addColumn<QString>("resolved");
	// A blank uuid falls back to the stored name, trimmed. A uuid that matches a scene gives that
	// scene's current name.
	QTest::newRow("no uuid: the stored name") << u" "_s << u" Stored "_s << u"Stored"_s;
	QTest::newRow("uuid of a scene") << sourceUuid(kSceneB) << u"Old name"_s << kSceneB;
	QTest::newRow("uuid that names nothing") << u"00000000-0000-0000-0000-000000000000"_s << kSceneA << QString();
	// A uuid of a source that is not a scene resolves to nothing, as an unknown uuid does.
	QTest::newRow("uuid of a source that is no scene") << sourceUuid(u"red"_s) << u"red"_s << QString();
}

void CanvasScenesAndLinksTest::hostSceneNamesResolveByUuid()
{
	QFETCH(QString, uuid);
	QFETCH(QString, storedName);
	QFETCH(QString, resolved);
	// Static, so it resolves names without a manager instance.
	QCOMPARE(OutputManager::resolveObsSceneName(uuid, storedName), resolved);
}

QTEST_GUILESS_MAIN(CanvasScenesAndLinksTest)
#include "tst_CanvasScenesAndLinks.moc"
