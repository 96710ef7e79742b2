/*
 * Tests CanvasLayoutModel as a list of scenes, each holding a VerticalLayout, with one active
 * scene whose layout is the working layout returned by layout(). The helpers build scenes that
 * differ only by id: each layout shows one source named after its id. That lets a test read which
 * scene's layout was loaded from the first item's sourceName. Nearly every test ends with
 * verifyActiveSceneHoldsWorkingLayout, the rule that selecting, adding, renaming, removing,
 * moving, reordering and replacing scenes must all keep. The naming tests cover how
 * uniqueSceneName trims, compares without letter case, numbers clashes and falls back to a random
 * suffix.
 */
#include <core/CanvasLayoutModel.hpp>

#include <QtTest>

#include <limits>

using vrx::CanvasLayoutModel;
using vrx::VerticalLayout;
using vrx::VerticalLayoutItem;
using vrx::VerticalScene;

namespace {

// The item's id is the source name with "-id" appended, so each helper-built item has a distinct
// id.
VerticalLayoutItem itemShowing(const QString &sourceName)
{
	VerticalLayoutItem item;
	item.id = sourceName + QStringLiteral("-id");
	item.sourceName = sourceName;
	return item;
}

// Scenes whose ids are the given ids and whose names and layouts tell them apart: scene "b" is named "Scene b"
// and its layout shows the source "b".
QList<VerticalScene> scenesWithIds(const QStringList &ids)
{
	QList<VerticalScene> scenes;
	for (const QString &id : ids) {
		VerticalScene scene;
		scene.id = id;
		scene.name = QStringLiteral("Scene ") + id;
		scene.layout.items.append(itemShowing(id));
		scenes.append(scene);
	}
	return scenes;
}

CanvasLayoutModel modelWithScenes(const QStringList &ids, const QString &activeId)
{
	// Uses a vertical 1080x1920 canvas; the fallback layout matters only when the list of ids is
	// empty.
	CanvasLayoutModel model(1080, 1920);
	model.setScenes(scenesWithIds(ids), activeId, VerticalLayout());
	return model;
}

CanvasLayoutModel modelWithNames(const QStringList &names)
{
	QList<VerticalScene> scenes;
	for (const QString &name : names) {
		// Ids are "id-" plus the name, which is what the skip-id rows of
		// uniqueNamesIgnoreLetterCase depend on.
		scenes.append({QStringLiteral("id-") + name, name, VerticalLayout()});
	}
	CanvasLayoutModel model(1080, 1920);
	// An empty active id makes the first scene active.
	model.setScenes(scenes, QString(), VerticalLayout());
	return model;
}

QStringList sceneIds(const CanvasLayoutModel &model)
{
	QStringList ids;
	for (const VerticalScene &scene : model.scenes()) {
		ids.append(scene.id);
	}
	return ids;
}

QStringList sceneNames(const CanvasLayoutModel &model)
{
	QStringList names;
	for (const VerticalScene &scene : model.scenes()) {
		names.append(scene.name);
	}
	return names;
}

// The working layout is the one of the active scene, which must exist.
void verifyActiveSceneHoldsWorkingLayout(const CanvasLayoutModel &model)
{
	const QStringList ids = sceneIds(model);
	// Finds the active scene by its exact id. On failure the message shows the id that could not
	// be found.
	const qsizetype index = ids.indexOf(model.activeSceneId());
	QVERIFY2(index >= 0, qPrintable(model.activeSceneId()));
	// Stored and working layouts must be equal in full, not just in their items.
	QCOMPARE(model.scenes().at(index).layout, model.layout());
}

} // namespace

class CanvasLayoutModelTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void newModelHasNoSceneUntilTheFirstCommit_data();
	void newModelHasNoSceneUntilTheFirstCommit();
	void setLayoutStoresTheSanitisedLayoutInTheActiveScene();
	void selectingASceneDoesNotCommitTheWorkingLayout();

	void uniqueNamesIgnoreLetterCase_data();
	void uniqueNamesIgnoreLetterCase();
	void uniqueNameAfterEveryNumberIsTakenGetsRandomSuffix();
	void addingScenesNumbersRepeatedNames();

	void renameKeepsNamesUnique_data();
	void renameKeepsNamesUnique();
	void removeNeverLeavesTheListEmpty_data();
	void removeNeverLeavesTheListEmpty();
	void moveStopsAtEitherEnd_data();
	void moveStopsAtEitherEnd();
	void reorderTakesEachSceneExactlyOnce_data();
	void reorderTakesEachSceneExactlyOnce();

	void setScenesActivatesTheGivenOrFirstScene_data();
	void setScenesActivatesTheGivenOrFirstScene();
	void setScenesWithoutScenesUsesTheSanitisedFallback();
	void setScenesSanitisesEveryLayout();
	void setScenesGivesRepeatedOrEmptyIdsFreshIds();
	void brokenSizesGetTheModelsOwnCanvasSize_data();
	void brokenSizesGetTheModelsOwnCanvasSize();
};

void CanvasLayoutModelTest::newModelHasNoSceneUntilTheFirstCommit_data()
{
	QTest::addColumn<int>("width");
	QTest::addColumn<int>("height");
	QTest::addColumn<int>("expectedWidth");
	QTest::addColumn<int>("expectedHeight");
	// The canvas size passes through unchanged when usable, in either orientation.
	QTest::newRow("vertical") << 1080 << 1920 << 1080 << 1920;
	QTest::newRow("horizontal") << 1920 << 1080 << 1920 << 1080;
	// Repaired with the vertical defaults, on either canvas.
	QTest::newRow("unusable size") << 0 << 99999 << 1080 << 1920;
}

void CanvasLayoutModelTest::newModelHasNoSceneUntilTheFirstCommit()
{
	QFETCH(int, width);
	QFETCH(int, height);
	QFETCH(int, expectedWidth);
	QFETCH(int, expectedHeight);
	// Before any commit the working layout already exists, but there are no scenes and no active
	// scene.
	CanvasLayoutModel model(width, height);
	QCOMPARE(model.layout().width, expectedWidth);
	QCOMPARE(model.layout().height, expectedHeight);
	QCOMPARE(model.layout().templateId, QStringLiteral("full-screen"));
	QVERIFY(model.layout().items.isEmpty());
	QVERIFY(model.scenes().isEmpty());
	QVERIFY(model.activeSceneId().isEmpty());
	QVERIFY(model.activeSceneName().isEmpty());

	// The first commit creates the scene "default", named "Default", from the working layout.
	model.commitLayout();

	QCOMPARE(sceneIds(model), QStringList{QStringLiteral("default")});
	QCOMPARE(model.activeSceneName(), QStringLiteral("Default"));
	verifyActiveSceneHoldsWorkingLayout(model);
	QCOMPARE(model.scenes().constFirst().layout.width, expectedWidth);
}

void CanvasLayoutModelTest::setLayoutStoresTheSanitisedLayoutInTheActiveScene()
{
	CanvasLayoutModel model = modelWithScenes({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("b"));
	VerticalLayout edited;
	edited.width = 5;
	edited.items = {itemShowing(QStringLiteral("Cam")), itemShowing(QStringLiteral("VRX Vertical Scene"))};

	// Sanitising repairs the width of 5 and drops one of the two items; the result is stored in
	// the active scene b.
	model.setLayout(edited);

	QCOMPARE(model.layout(), vrx::sanitizeLayout(edited));
	QCOMPARE(model.layout().items.size(), 1);
	QCOMPARE(model.activeSceneId(), QStringLiteral("b"));
	verifyActiveSceneHoldsWorkingLayout(model);
	// Scene a still equals a freshly built layout for a, so the edit reached only the active
	// scene.
	QCOMPARE(model.scenes().constFirst().layout, scenesWithIds({QStringLiteral("a")}).constFirst().layout);
}

void CanvasLayoutModelTest::selectingASceneDoesNotCommitTheWorkingLayout()
{
	CanvasLayoutModel model = modelWithScenes({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a"));
	// Copied before setLayout, which stores the empty layout into scene a.
	const VerticalLayout storedA = model.scenes().constFirst().layout;
	// A preset on a layout without items only records its name and commits nothing.
	model.setLayout(VerticalLayout());
	model.applyPreset(QStringLiteral("game-camera"));
	// The preset changes only the working layout; the stored layout keeps "full-screen".
	QCOMPARE(model.layout().templateId, QStringLiteral("game-camera"));
	QCOMPARE(model.scenes().constFirst().layout.templateId, QStringLiteral("full-screen"));

	QVERIFY(model.selectScene(QStringLiteral("b")));
	// Scene ids are matched exactly, so "B" is not found and b stays active.
	QVERIFY(!model.selectScene(QStringLiteral("B")));
	QCOMPARE(model.activeSceneId(), QStringLiteral("b"));
	QVERIFY(model.selectScene(QStringLiteral("a")));

	// Coming back to a loads its stored layout, the empty one that setLayout stored. The preset's
	// unsaved template is gone, and so is the original layout kept in storedA.
	QCOMPARE(model.layout().templateId, QStringLiteral("full-screen"));
	QVERIFY(model.layout().items.isEmpty());
	QVERIFY(model.layout() != storedA);
}

void CanvasLayoutModelTest::uniqueNamesIgnoreLetterCase_data()
{
	QTest::addColumn<QStringList>("existing");
	QTest::addColumn<QString>("requested");
	QTest::addColumn<QString>("skipId");
	QTest::addColumn<QString>("expected");
	const QString none;
	QTest::newRow("blank gives the base")
		<< QStringList() << QStringLiteral(" ") << none << QStringLiteral("Vertical Scene");
	QTest::newRow("base taken") << QStringList{QStringLiteral("Vertical Scene")} << QString() << none
				    << QStringLiteral("Vertical Scene 2");
	QTest::newRow("requested case kept, clash found in any case")
		<< QStringList{QStringLiteral("Vertical Scene"), QStringLiteral("Vertical Scene 2")}
		<< QStringLiteral("vertical scene") << none << QStringLiteral("vertical scene 3");
	QTest::newRow("trimmed") << QStringList{QStringLiteral("Outro")} << QStringLiteral("  Intro \t") << none
				 << QStringLiteral("Intro");
	// Numbering starts at 2 and takes the first number free in any case: "CAM 3" blocks 3 but not
	// 2.
	QTest::newRow("first free number") << QStringList{QStringLiteral("Cam"), QStringLiteral("CAM 3")}
					   << QStringLiteral("cam") << none << QStringLiteral("cam 2");
	QTest::newRow("skipped scene is no clash") << QStringList{QStringLiteral("Intro")} << QStringLiteral("INTRO")
						   << QStringLiteral("id-Intro") << QStringLiteral("INTRO");
	// The skip id is matched exactly, so "ID-INTRO" skips nothing and the name clashes with
	// "Intro".
	QTest::newRow("skip id compared exactly") << QStringList{QStringLiteral("Intro")} << QStringLiteral("INTRO")
						  << QStringLiteral("ID-INTRO") << QStringLiteral("INTRO 2");
	QTest::newRow("percent signs kept")
		<< QStringList{QStringLiteral("%2 %1")} << QStringLiteral("%2 %1") << none << QStringLiteral("%2 %1 2");
}

void CanvasLayoutModelTest::uniqueNamesIgnoreLetterCase()
{
	QFETCH(QStringList, existing);
	QFETCH(QString, requested);
	QFETCH(QString, skipId);
	QFETCH(QString, expected);
	QCOMPARE(modelWithNames(existing).uniqueSceneName(requested, skipId), expected);
}

void CanvasLayoutModelTest::uniqueNameAfterEveryNumberIsTakenGetsRandomSuffix()
{
	QStringList existing{QStringLiteral("Cam")};
	// "Cam" and "Cam 2" to "Cam 999" are all taken, 999 names in total, which leaves no free
	// number for the name to get.
	for (int n = 2; n <= 999; ++n) {
		existing.append(QStringLiteral("Cam %1").arg(n));
	}
	const CanvasLayoutModel model = modelWithNames(existing);

	const QString name = model.uniqueSceneName(QStringLiteral("Cam"));

	QVERIFY2(name.startsWith(QStringLiteral("Cam ")), qPrintable(name));
	// Drops "Cam " and keeps the suffix, which must be 8 characters long and begin with a hex
	// digit or '-'.
	const QString suffix = name.mid(4);
	QCOMPARE(suffix.size(), 8);
	QVERIFY2(!existing.contains(name, Qt::CaseInsensitive), qPrintable(name));
	QVERIFY2(QStringLiteral("0123456789abcdef-").contains(suffix.at(0)), qPrintable(name));
}

void CanvasLayoutModelTest::addingScenesNumbersRepeatedNames()
{
	// A horizontal canvas whose working layout shows a game source, while no scene exists yet.
	CanvasLayoutModel model(1920, 1080);
	model.setLayout([] {
		VerticalLayout layout;
		layout.width = 1920;
		layout.height = 1080;
		layout.items.append(itemShowing(QStringLiteral("Game")));
		return layout;
	}());
	const VerticalLayout defaultLayout = model.layout();

	// The first add also commits the working layout as "Default", which then sits in front of the
	// added scenes.
	const QString first = model.addScene(QStringLiteral(" "));
	const QString second = model.addScene(QString());
	// A blank and a null name both get the base name, numbered in turn; "vertical scene" clashes
	// with both and becomes 3.
	const QString third = model.addScene(QStringLiteral("vertical scene"));

	QCOMPARE(sceneNames(model),
		 (QStringList{QStringLiteral("Default"), QStringLiteral("Vertical Scene"),
			      QStringLiteral("Vertical Scene 2"), QStringLiteral("vertical scene 3")}));
	const QStringList ids = sceneIds(model);
	QCOMPARE(ids.mid(1), (QStringList{first, second, third}));
	// All four ids are distinct.
	QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 4);
	// The last scene added is active. Its layout is a fresh full-screen one at the 1920x1080
	// canvas size with no items.
	QCOMPARE(model.activeSceneId(), third);
	QCOMPARE(model.layout().width, 1920);
	QCOMPARE(model.layout().height, 1080);
	QCOMPARE(model.layout().templateId, QStringLiteral("full-screen"));
	QVERIFY(model.layout().items.isEmpty());
	verifyActiveSceneHoldsWorkingLayout(model);
	// Default still holds the game layout committed before the first add.
	QCOMPARE(model.scenes().constFirst().layout, defaultLayout);
}

void CanvasLayoutModelTest::renameKeepsNamesUnique_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<QString>("name");
	QTest::addColumn<bool>("renamed");
	QTest::addColumn<QStringList>("expectedNames");
	// The scenes are "Intro" (id intro) and "Outro" (id outro).
	QTest::newRow("own name in other case") << QStringLiteral("intro") << QStringLiteral("INTRO") << true
						<< QStringList{QStringLiteral("INTRO"), QStringLiteral("Outro")};
	// Renaming outro to Intro's name in another case clashes and gets numbered to "intro 2".
	QTest::newRow("other scene's name") << QStringLiteral("outro") << QStringLiteral("intro") << true
					    << QStringList{QStringLiteral("Intro"), QStringLiteral("intro 2")};
	QTest::newRow("trimmed") << QStringLiteral("outro") << QStringLiteral("  Credits ") << true
				 << QStringList{QStringLiteral("Intro"), QStringLiteral("Credits")};
	QTest::newRow("blank name") << QStringLiteral("outro") << QStringLiteral(" \t") << false
				    << QStringList{QStringLiteral("Intro"), QStringLiteral("Outro")};
	// Ids are matched exactly, so "Outro" names no scene and the rename reports false.
	QTest::newRow("unknown id") << QStringLiteral("Outro") << QStringLiteral("Credits") << false
				    << QStringList{QStringLiteral("Intro"), QStringLiteral("Outro")};
}

void CanvasLayoutModelTest::renameKeepsNamesUnique()
{
	QFETCH(QString, id);
	QFETCH(QString, name);
	QFETCH(bool, renamed);
	QFETCH(QStringList, expectedNames);
	CanvasLayoutModel model(1080, 1920);
	// An empty active id makes intro active.
	model.setScenes({{QStringLiteral("intro"), QStringLiteral("Intro"), VerticalLayout()},
			 {QStringLiteral("outro"), QStringLiteral("Outro"), VerticalLayout()}},
			QString(), VerticalLayout());
	QCOMPARE(model.renameScene(id, name), renamed);
	QCOMPARE(sceneNames(model), expectedNames);
	// sceneName looks the scene up by id and agrees with the list.
	QCOMPARE(model.sceneName(QStringLiteral("outro")), expectedNames.at(1));
}

void CanvasLayoutModelTest::removeNeverLeavesTheListEmpty_data()
{
	QTest::addColumn<QStringList>("ids");
	QTest::addColumn<QString>("active");
	QTest::addColumn<QString>("removed");
	QTest::addColumn<bool>("result");
	QTest::addColumn<QStringList>("expectedIds");
	QTest::addColumn<QString>("expectedActive");
	const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
	const QString a = QStringLiteral("a");
	const QString b = QStringLiteral("b");
	const QString c = QStringLiteral("c");
	// The only scene cannot be removed, so the list is never empty.
	QTest::newRow("only scene") << QStringList{a} << a << a << false << QStringList{a} << a;
	// Removing the active scene activates the next one, or the one before it when the last was
	// removed: removing c leaves b and removing b leaves c.
	QTest::newRow("active last of three") << abc << c << c << true << QStringList{a, b} << b;
	QTest::newRow("active middle") << abc << b << b << true << QStringList{a, c} << c;
	QTest::newRow("active first") << abc << a << a << true << QStringList{b, c} << b;
	// Removing a scene that is not active keeps the active scene.
	QTest::newRow("not active") << abc << c << a << true << QStringList{b, c} << c;
	QTest::newRow("unknown id") << abc << a << QStringLiteral("A") << false << abc << a;
}

void CanvasLayoutModelTest::removeNeverLeavesTheListEmpty()
{
	QFETCH(QStringList, ids);
	QFETCH(QString, active);
	QFETCH(QString, removed);
	QFETCH(bool, result);
	QFETCH(QStringList, expectedIds);
	QFETCH(QString, expectedActive);
	CanvasLayoutModel model = modelWithScenes(ids, active);
	QCOMPARE(model.removeScene(removed), result);
	QCOMPARE(sceneIds(model), expectedIds);
	QCOMPARE(model.activeSceneId(), expectedActive);
	verifyActiveSceneHoldsWorkingLayout(model);
	// The first item of the working layout names the newly active scene, so its stored layout was
	// loaded.
	QCOMPARE(model.layout().items.constFirst().sourceName, expectedActive);
}

void CanvasLayoutModelTest::moveStopsAtEitherEnd_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<int>("delta");
	QTest::addColumn<bool>("result");
	QTest::addColumn<QString>("expectedOrder");
	// The extremes check that a delta is clamped to the ends of the list without overflowing when
	// added to the index.
	constexpr int most = std::numeric_limits<int>::max();
	constexpr int least = std::numeric_limits<int>::min();
	// The scenes are a, b, c; the order is written as their ids joined.
	QTest::newRow("first by +5 to the end") << QStringLiteral("a") << 5 << true << QStringLiteral("bca");
	// A move that would land where the scene already is reports false and leaves the order as it
	// was.
	QTest::newRow("first by -1") << QStringLiteral("a") << -1 << false << QStringLiteral("abc");
	QTest::newRow("last by +1") << QStringLiteral("c") << 1 << false << QStringLiteral("abc");
	QTest::newRow("middle up") << QStringLiteral("b") << -1 << true << QStringLiteral("bac");
	QTest::newRow("first down one") << QStringLiteral("a") << 1 << true << QStringLiteral("bac");
	QTest::newRow("zero delta") << QStringLiteral("b") << 0 << false << QStringLiteral("abc");
	QTest::newRow("unknown id") << QStringLiteral("x") << 1 << false << QStringLiteral("abc");
	// INT_MAX moves b to the end and INT_MIN moves c to the start.
	QTest::newRow("largest delta") << QStringLiteral("b") << most << true << QStringLiteral("acb");
	QTest::newRow("smallest delta") << QStringLiteral("c") << least << true << QStringLiteral("cab");
}

void CanvasLayoutModelTest::moveStopsAtEitherEnd()
{
	QFETCH(QString, id);
	QFETCH(int, delta);
	QFETCH(bool, result);
	QFETCH(QString, expectedOrder);
	CanvasLayoutModel model =
		modelWithScenes({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("b"));
	QCOMPARE(model.moveScene(id, delta), result);
	QCOMPARE(sceneIds(model).join(QString()), expectedOrder);
	// Moving a scene never changes which scene is active.
	QCOMPARE(model.activeSceneId(), QStringLiteral("b"));
	verifyActiveSceneHoldsWorkingLayout(model);
}

void CanvasLayoutModelTest::reorderTakesEachSceneExactlyOnce_data()
{
	QTest::addColumn<QStringList>("order");
	QTest::addColumn<bool>("result");
	QTest::addColumn<QStringList>("expectedIds");
	const QString a = QStringLiteral("a");
	const QString b = QStringLiteral("b");
	const QString c = QStringLiteral("c");
	// A reorder must name each scene exactly once. The current order reports false, and any
	// repeat, gap or unknown id leaves the order untouched.
	QTest::newRow("current order") << QStringList{a, b, c} << false << QStringList{a, b, c};
	QTest::newRow("new order") << QStringList{c, a, b} << true << QStringList{c, a, b};
	QTest::newRow("id twice") << QStringList{a, a, b} << false << QStringList{a, b, c};
	QTest::newRow("too few") << QStringList{b, a} << false << QStringList{a, b, c};
	QTest::newRow("too many") << QStringList{c, b, a, a} << false << QStringList{a, b, c};
	QTest::newRow("unknown id") << QStringList{c, b, QStringLiteral("A")} << false << QStringList{a, b, c};
}

void CanvasLayoutModelTest::reorderTakesEachSceneExactlyOnce()
{
	QFETCH(QStringList, order);
	QFETCH(bool, result);
	QFETCH(QStringList, expectedIds);
	CanvasLayoutModel model =
		modelWithScenes({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("a"));
	QCOMPARE(model.reorderScenes(order), result);
	QCOMPARE(sceneIds(model), expectedIds);
	QCOMPARE(model.activeSceneId(), QStringLiteral("a"));
	verifyActiveSceneHoldsWorkingLayout(model);
}

void CanvasLayoutModelTest::setScenesActivatesTheGivenOrFirstScene_data()
{
	QTest::addColumn<QString>("activeId");
	QTest::addColumn<QString>("expectedActive");
	// The active id is matched exactly. An empty, unknown or differently cased id makes the first
	// scene active.
	QTest::newRow("given") << QStringLiteral("b") << QStringLiteral("b");
	QTest::newRow("empty") << QString() << QStringLiteral("a");
	QTest::newRow("unknown") << QStringLiteral("gone") << QStringLiteral("a");
	QTest::newRow("other case") << QStringLiteral("B") << QStringLiteral("a");
}

void CanvasLayoutModelTest::setScenesActivatesTheGivenOrFirstScene()
{
	QFETCH(QString, activeId);
	QFETCH(QString, expectedActive);
	CanvasLayoutModel model(1080, 1920);
	// The working layout is replaced by the active scene's stored layout, as the check of the
	// first item's source name shows.
	model.setLayout(VerticalLayout());
	model.setScenes(scenesWithIds({QStringLiteral("a"), QStringLiteral("b")}), activeId, VerticalLayout());
	QCOMPARE(sceneIds(model), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
	QCOMPARE(model.activeSceneId(), expectedActive);
	QCOMPARE(model.layout().items.constFirst().sourceName, expectedActive);
	verifyActiveSceneHoldsWorkingLayout(model);
}

void CanvasLayoutModelTest::setScenesWithoutScenesUsesTheSanitisedFallback()
{
	VerticalLayout fallback;
	fallback.items = {itemShowing(QStringLiteral("VRX Vertical Preview")), itemShowing(QStringLiteral("Cam"))};
	CanvasLayoutModel model = modelWithScenes({QStringLiteral("a")}, QStringLiteral("a"));

	// An empty list ignores the given active id "a" and creates the "default" scene from the
	// sanitised fallback, which drops one of its two items.
	model.setScenes({}, QStringLiteral("a"), fallback);

	QCOMPARE(sceneIds(model), QStringList{QStringLiteral("default")});
	QCOMPARE(model.activeSceneName(), QStringLiteral("Default"));
	QCOMPARE(model.layout(), vrx::sanitizeLayout(fallback));
	QCOMPARE(model.layout().items.size(), 1);
	verifyActiveSceneHoldsWorkingLayout(model);
}

void CanvasLayoutModelTest::setScenesSanitisesEveryLayout()
{
	QList<VerticalScene> scenes = scenesWithIds({QStringLiteral("a"), QStringLiteral("b")});
	for (VerticalScene &scene : scenes) {
		// A height of 3 and an added "VRX Horizontal Program" item are both repaired by
		// sanitising, leaving each scene with its single own item.
		scene.layout.height = 3;
		scene.layout.items.append(itemShowing(QStringLiteral("VRX Horizontal Program")));
	}
	CanvasLayoutModel model(1080, 1920);
	model.setScenes(scenes, QStringLiteral("b"), VerticalLayout());
	for (qsizetype i = 0; i < scenes.size(); ++i) {
		QCOMPARE(model.scenes().at(i).layout, vrx::sanitizeLayout(scenes.at(i).layout));
		QCOMPARE(model.scenes().at(i).layout.items.size(), 1);
	}
	verifyActiveSceneHoldsWorkingLayout(model);
}

void CanvasLayoutModelTest::setScenesGivesRepeatedOrEmptyIdsFreshIds()
{
	// Two scenes share the id "a" and one has none. The first "a" keeps its id and the others get
	// fresh, distinct, non-empty ids.
	QList<VerticalScene> scenes = scenesWithIds({QStringLiteral("a"), QStringLiteral("a"), QString()});
	CanvasLayoutModel model(1080, 1920);
	model.setScenes(scenes, QStringLiteral("a"), VerticalLayout());

	const QStringList ids = sceneIds(model);
	QCOMPARE(ids.size(), 3);
	QCOMPARE(ids.at(0), QStringLiteral("a"));
	QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 3);
	QVERIFY(!ids.contains(QString()));
	QCOMPARE(model.activeSceneId(), QStringLiteral("a"));
	QCOMPARE(model.layout().items.constFirst().sourceName, QStringLiteral("a"));

	// Each scene can now be removed on its own.
	QVERIFY(model.removeScene(ids.at(1)));
	// Removing the second id takes out the duplicate "Scene a" and no other, which its name left
	// in the list confirms.
	QCOMPARE(sceneIds(model), (QStringList{ids.at(0), ids.at(2)}));
	QCOMPARE(sceneNames(model), (QStringList{QStringLiteral("Scene a"), QStringLiteral("Scene ")}));
}

void CanvasLayoutModelTest::brokenSizesGetTheModelsOwnCanvasSize_data()
{
	QTest::addColumn<int>("canvasWidth");
	QTest::addColumn<int>("canvasHeight");
	QTest::newRow("vertical canvas") << 1080 << 1920;
	QTest::newRow("horizontal canvas") << 1920 << 1080;
}

void CanvasLayoutModelTest::brokenSizesGetTheModelsOwnCanvasSize()
{
	QFETCH(int, canvasWidth);
	QFETCH(int, canvasHeight);
	CanvasLayoutModel model(canvasWidth, canvasHeight);
	VerticalLayout broken;
	// A width of 10 and a height of 99999 are replaced by the model's own canvas size, not the
	// 1080x1920 defaults the constructor uses for an unusable canvas.
	broken.width = 10;
	broken.height = 99999;

	model.setLayout(broken);
	QCOMPARE(model.layout().width, canvasWidth);
	QCOMPARE(model.layout().height, canvasHeight);

	VerticalScene scene;
	scene.id = QStringLiteral("s");
	scene.name = QStringLiteral("S");
	scene.layout = broken;
	// setScenes repairs stored layouts the same way as setLayout.
	model.setScenes({scene}, QStringLiteral("s"), VerticalLayout());
	QCOMPARE(model.scenes().first().layout.width, canvasWidth);
	QCOMPARE(model.scenes().first().layout.height, canvasHeight);
}

// The model needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(CanvasLayoutModelTest)
#include "tst_CanvasLayoutModel.moc"
