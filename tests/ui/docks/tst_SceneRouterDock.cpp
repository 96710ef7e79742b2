// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>
#include <tests/ui/docks/DockTestSupport.hpp>

#include <ui/docks/SceneRouterDock.hpp>

#include <core/SettingsStore.hpp>

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

namespace {

// Timeout for the card to become editable again after a real output stops.
constexpr int kWaitMs = 20000;
const QString kAlpha = u"Alpha"_s;
// Holds markup so titles and the scene line can be checked to show it literally.
const QString kBeta = u"<i>Beta</i>"_s;
const QString kGamma = u"Gamma"_s;
// Tooltip on every combo of a running target, whatever its group.
const QString kStopFirst = u"Stop this output before changing its scene routing."_s;
// Tooltip on every combo of a target outside the Horizontal group while it is stopped.
const QString kMainOnly = u"Only VRX horizontal independent outputs can stream a separate OBS scene."_s;

// Counts the widgets made with the dock as their parent: one card per target and rebuild.
class ChildCounter : public QObject {
public:
	// Parented to the watched object, so it is deleted with the dock; only children added after
	// construction are counted.
	explicit ChildCounter(QObject *watched) : QObject(watched) { watched->installEventFilter(this); }
	int count = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() == QEvent::ChildAdded) {
			// ChildAdded arrives for every QObject child, so only widgets are counted.
			count += static_cast<QChildEvent *>(event)->child()->isWidgetType() ? 1 : 0;
		}
		// Returning false lets the dock still receive the event.
		return false;
	}
};

// The widgets of one card, found in the order the card makes them.
struct Card {
	// Filled by cards() only for a row whose direct children are five labels and three combos;
	// title and detail are the first two labels, and mode, scene and route the combos in that
	// order.
	QWidget *widget = nullptr;
	QLabel *title = nullptr;
	QLabel *detail = nullptr;
	QComboBox *mode = nullptr;
	QComboBox *scene = nullptr;
	QComboBox *route = nullptr;
};

OutputTarget targetOf(const QString &id, const QString &name, EncoderGroup group, SceneMode mode)
{
	// Each target gets its own key, "key-" followed by its id.
	OutputTarget target = manualTarget(id, kUnreachableServer, u"key-"_s + id);
	target.name = name;
	target.encoderGroup = group;
	target.sceneMode = mode;
	return target;
}

QStringList itemTexts(const QComboBox *combo)
{
	// Display texts in index order, to compare a combo's whole list at once.
	QStringList texts;
	for (int i = 0; i < combo->count(); ++i) {
		texts.append(combo->itemText(i));
	}
	return texts;
}

} // namespace

// The scene router dock on a real manager whose host (a stand-in of the frontend) has three scenes of its own.
class SceneRouterDockTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void withoutTargetsTheCardsAreaSaysSo();
	void withoutAManagerOnlyTheFirstTextsShow();
	void cardsFollowTheTargetsInOrderAsPlainText();
	void whatACardLetsTheUserChange_data();
	void whatACardLetsTheUserChange();
	void storedScenesShowUnderTheirCurrentNameOrAsMissing_data();
	void storedScenesShowUnderTheirCurrentNameOrAsMissing();
	void aModeAndSceneChoiceIsStoredAndSaved();
	void aRouteChoiceIsStoredForTheCurrentSceneAndCanBeTakenAway();
	void aRefusedChangeShowsTheStoredValuesAgain_data();
	void aRefusedChangeShowsTheStoredValuesAgain();
	void manyChangesInOneTurnRebuildOnceAndAHiddenDockNotAtAll();
	void aCardFollowsItsTargetStartingAndStopping();
	void aRunTimeChangeAloneRefreshesTheCards();
	void aHostSceneChangeReachesTheLineAndTheRoutes();

private:
	OutputManager &manager() { return fixture_.manager(); }
	FakeHostFrontend &host() { return *fixture_.streaming->host; }
	// Returns a reference, so a test can edit the target before the window is shown and the first
	// build sees the edit.
	OutputTarget &add(const OutputTarget &target) { return fixture_.streaming->add(target); }
	// The shown cards, in the dock's order.
	QList<Card> cards() const;
	// value() yields a default Card with null pointers for a missing index, so callers check
	// card.widget first.
	Card cardAt(int index) const { return cards().value(index); }
	void showScene(const QString &name);
	QString uuidOf(const QString &name) const { return sourceUuid(name); }
	// Reads the settings file afresh, showing what was saved rather than what the manager holds; a
	// missing id yields a default target.
	OutputTarget storedTarget(const QString &id) const;
	QLabel *emptyLabel() const;

	CanvasTestFixture fixture_;
	// Owns the window and through it the dock; resetting it in cleanup destroys both.
	std::unique_ptr<QWidget> window_;
	// Owned by window_; only cleared in cleanup, never deleted here.
	SceneRouterDock *dock_ = nullptr;
};

void SceneRouterDockTest::initTestCase()
{
	QString error;
	// Three host scenes: Alpha, the markup-named Beta and Gamma.
	QVERIFY2(fixture_.start({{kAlpha, kRed}, {kBeta, kGreen}, {kGamma, kBlue}}, &error), qPrintable(error));
}

void SceneRouterDockTest::cleanupTestCase()
{
	// cleanupTestCase fails unless stop() returns zero.
	QCOMPARE(fixture_.stop(), 0L);
}

void SceneRouterDockTest::init()
{
	fixture_.beginTest();
	std::vector<obs_source_t *> scenes;
	// Each scene is looked up by name; a missing one fails init before the host is given its list.
	for (const QString &name : {kAlpha, kBeta, kGamma}) {
		const OBSSourceAutoRelease scene = obs_get_source_by_name(name.toUtf8().constData());
		QVERIFY(scene);
		scenes.push_back(scene.Get());
	}
	// The host's list is Alpha, Beta, Gamma in that order, and Alpha is current when each test
	// starts.
	host().setScenes(scenes);
	showScene(kAlpha);
	window_ = std::make_unique<QWidget>();
	window_->resize(560, 520);
	auto *layout = new QVBoxLayout(window_.get());
	// The dock is built before the window is shown; tests add targets first and then show it.
	dock_ = new SceneRouterDock(&manager(), window_.get());
	layout->addWidget(dock_);
}

void SceneRouterDockTest::cleanup()
{
	// Outputs are stopped and released before the window, and with it the dock, is destroyed.
	QVERIFY(fixture_.streaming->stopAndReleaseAll());
	window_.reset();
	dock_ = nullptr;
	fixture_.endTest();
}

QList<Card> SceneRouterDockTest::cards() const
{
	// Old cards leave the layout at once, before they are deleted.
	const auto place = [](QWidget *card) {
		// A card's index in its parent's layout; -1 for an old card already taken out but not yet
		// deleted.
		return card->parentWidget()->layout()->indexOf(card);
	};
	QList<QWidget *> widgets;
	for (QWidget *widget : dock_->findChildren<QWidget *>(u"outputSceneRow"_s)) {
		if (place(widget) >= 0) {
			widgets.append(widget);
		}
	}
	// findChildren does not follow layout order, so cards are sorted by their layout index.
	std::sort(widgets.begin(), widgets.end(), [&](QWidget *a, QWidget *b) { return place(a) < place(b); });
	QList<Card> found;
	for (QWidget *widget : widgets) {
		const QList<QLabel *> labels = widget->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
		const QList<QComboBox *> combos = widget->findChildren<QComboBox *>(Qt::FindDirectChildrenOnly);
		if (labels.size() == 5 && combos.size() == 3) {
			found.append({widget, labels[0], labels[1], combos[0], combos[1], combos[2]});
		}
	}
	return found;
}

void SceneRouterDockTest::showScene(const QString &name)
{
	// An empty name passes null, leaving the host with no current scene.
	const OBSSourceAutoRelease scene = name.isEmpty() ? nullptr : obs_get_source_by_name(name.toUtf8().constData());
	host().setCurrentScene(scene);
}

OutputTarget SceneRouterDockTest::storedTarget(const QString &id) const
{
	SettingsStore store(profileSettingsPath(fixture_.profile->path()));
	for (const OutputTarget &target : store.load().targets) {
		if (target.id == id) {
			return target;
		}
	}
	return OutputTarget();
}

QLabel *SceneRouterDockTest::emptyLabel() const
{
	for (QLabel *label : dock_->findChildren<QLabel *>()) {
		// Only a label inside another widget's layout counts, which skips a direct child of the
		// dock with the same text and labels already removed from a layout.
		if (label->text() == u"No stream targets configured."_s && label->parentWidget() != dock_ &&
		    label->parentWidget()->layout()->indexOf(label) >= 0) {
			return label;
		}
	}
	return nullptr;
}

void SceneRouterDockTest::withoutTargetsTheCardsAreaSaysSo()
{
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	QVERIFY(emptyLabel());
	QVERIFY(cards().isEmpty());
	// The second direct label of the dock is the summary line.
	auto *summary = dock_->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).value(1);
	QCOMPARE(summary->text(), u"0 outputs can use separate scenes"_s);
}

void SceneRouterDockTest::withoutAManagerOnlyTheFirstTextsShow()
{
	QWidget window;
	auto *dock = new SceneRouterDock(nullptr, &window);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	// With no manager a scheduled refresh must build no cards; the 50 ms wait lets a queued
	// refresh run first.
	dock->scheduleRefresh();
	QTest::qWait(50);
	const QList<QLabel *> labels = dock->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
	QCOMPARE(labels.value(0)->text(), u"Current OBS scene: -"_s);
	QCOMPARE(labels.value(1)->text(), u"No stream targets configured."_s);
	QVERIFY(dock->findChildren<QWidget *>(u"outputSceneRow"_s).isEmpty());
}

void SceneRouterDockTest::cardsFollowTheTargetsInOrderAsPlainText()
{
	add(targetOf(u"v1"_s, u"Vertical one"_s, EncoderGroup::Vertical, SceneMode::FollowObs));
	add(targetOf(u"main"_s, u" <b>Main</b> & co "_s, EncoderGroup::Horizontal, SceneMode::FixedScene)).sceneName =
		kBeta;
	add(targetOf(u"v2"_s, u"Vertical two"_s, EncoderGroup::Vertical, SceneMode::LinkedScene));
	// A blank name must show as "Untitled", and " <b>Main</b> & co " trimmed and literally.
	add(targetOf(u"h"_s, u"  "_s, EncoderGroup::HorizontalCanvas, SceneMode::FollowObs));
	showScene(kBeta);
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

	const QList<Card> shown = cards();
	QCOMPARE(shown.size(), 4);
	QStringList titles;
	for (const Card &card : shown) {
		titles.append(card.title->text());
		QCOMPARE(card.title->textFormat(), Qt::PlainText);
	}
	QCOMPARE(titles, (QStringList{u"Vertical one"_s, u"<b>Main</b> & co"_s, u"Vertical two"_s, u"Untitled"_s}));
	QCOMPARE(shown[0].detail->text(), u"Vertical layout - Uses VRX Vertical Layout"_s);
	QCOMPARE(shown[1].detail->text(), u"OBS main output - Separate scene output"_s);
	QCOMPARE(shown[3].detail->text(), u"Horizontal layout - Uses VRX Horizontal Layout"_s);
	QCOMPARE(itemTexts(shown[1].mode),
		 (QStringList{u"Follow OBS Program"_s, u"Fixed OBS Scene"_s, u"Linked OBS Scene"_s}));
	QCOMPARE(shown[1].mode->currentData().toString(), u"fixed-scene"_s);
	// Beta, both the stored scene and the host's current scene, is expected right after "-", ahead
	// of the host order Alpha, Beta, Gamma.
	QCOMPARE(itemTexts(shown[1].scene), (QStringList{u"-"_s, kBeta, kAlpha, kGamma}));
	QCOMPARE(shown[1].scene->currentText(), kBeta);
	QCOMPARE(shown[1].scene->currentData().toString(), kBeta);
	// No route is stored for the current scene, so the route combo stays on its first item.
	QCOMPARE(shown[1].route->currentIndex(), 0);

	auto *currentScene = dock_->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).value(0);
	QCOMPARE(currentScene->text(), u"Current OBS scene: <i>Beta</i>"_s);
	QCOMPARE(currentScene->textFormat(), Qt::PlainText);
	auto *summary = dock_->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).value(1);
	// Only the Horizontal group counts here: one of the four targets, with "output" in the
	// singular.
	QCOMPARE(summary->text(), u"1 output can use separate scenes"_s);
	QVERIFY(!emptyLabel());
	saveDockArtifact(window_->grab(), u"scene-router-cards"_s);
}

void SceneRouterDockTest::whatACardLetsTheUserChange_data()
{
	QTest::addColumn<int>("group");
	QTest::addColumn<int>("mode");
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("currentScene");
	QTest::addColumn<bool>("modeEnabled");
	QTest::addColumn<bool>("sceneEnabled");
	QTest::addColumn<bool>("routeEnabled");
	QTest::addColumn<QString>("tooltip");

	// Enum values are kept in int columns and cast back in the test.
	const int main = int(EncoderGroup::Horizontal);
	const int follow = int(SceneMode::FollowObs);
	const int fixed = int(SceneMode::FixedScene);
	const int linked = int(SceneMode::LinkedScene);
	const int stopped = int(TargetStatus::Stopped);
	// Following the program enables only the mode combo, a fixed scene adds the scene combo, and a
	// linked scene adds the route combo.
	QTest::newRow("following the program")
		<< main << follow << stopped << kAlpha << true << false << false << QString();
	QTest::newRow("fixed scene") << main << fixed << stopped << kAlpha << true << true << false << QString();
	QTest::newRow("linked scene") << main << linked << stopped << kAlpha << true << true << true << QString();
	// A linked target with no host scene keeps the route combo disabled.
	QTest::newRow("linked without a host scene")
		<< main << linked << stopped << QString() << true << true << false << QString();
	// A failed target is as editable as a stopped one.
	QTest::newRow("failed target") << main << linked << int(TargetStatus::Error) << kAlpha << true << true << true
				       << QString();
	QTest::newRow("vertical canvas") << int(EncoderGroup::Vertical) << linked << stopped << kAlpha << false << false
					 << false << kMainOnly;
	QTest::newRow("horizontal canvas") << int(EncoderGroup::HorizontalCanvas) << fixed << stopped << kAlpha << false
					   << false << false << kMainOnly;
	// Starting, live and stopping all lock the card with kStopFirst; each row is named after the
	// status label.
	for (const TargetStatus status : {TargetStatus::Starting, TargetStatus::Live, TargetStatus::Stopping}) {
		QTest::addRow("running, %s", qPrintable(targetStatusLabel(status)))
			<< main << linked << int(status) << kAlpha << false << false << false << kStopFirst;
	}
	// A running vertical target shows kStopFirst, not kMainOnly.
	QTest::newRow("vertical and running") << int(EncoderGroup::Vertical) << linked << int(TargetStatus::Live)
					      << kAlpha << false << false << false << kStopFirst;
}

void SceneRouterDockTest::whatACardLetsTheUserChange()
{
	QFETCH(int, group);
	QFETCH(int, mode);
	QFETCH(int, status);
	QFETCH(QString, currentScene);
	QFETCH(bool, modeEnabled);
	QFETCH(bool, sceneEnabled);
	QFETCH(bool, routeEnabled);
	QFETCH(QString, tooltip);

	add(targetOf(u"t"_s, u"T"_s, EncoderGroup(group), SceneMode(mode))).status = TargetStatus(status);
	showScene(currentScene);
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	const Card card = cardAt(0);
	QVERIFY(card.widget);
	QCOMPARE(card.mode->isEnabled(), modeEnabled);
	QCOMPARE(card.scene->isEnabled(), sceneEnabled);
	QCOMPARE(card.route->isEnabled(), routeEnabled);
	for (QComboBox *combo : {card.mode, card.scene, card.route}) {
		QCOMPARE(combo->toolTip(), tooltip);
	}
	// With no host scene the current-scene line shows "-".
	if (currentScene.isEmpty()) {
		QCOMPARE(dock_->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).value(0)->text(),
			 u"Current OBS scene: -"_s);
	}
}

void SceneRouterDockTest::storedScenesShowUnderTheirCurrentNameOrAsMissing_data()
{
	QTest::addColumn<QString>("storedName");
	QTest::addColumn<QString>("uuidOfScene"); // the uuid of that host scene; "gone" for one no scene has
	QTest::addColumn<QString>("shown");

	// A name matching a host scene shows as that name; a uuid of a renamed host scene shows the
	// scene's current name in place of "Old name".
	QTest::newRow("by name") << kGamma << QString() << kGamma;
	QTest::newRow("renamed in the host") << u"Old name"_s << kGamma << kGamma;
	// A uuid no scene has, or a trimmed name no scene has, shows "Missing: Gone".
	QTest::newRow("deleted, known by uuid") << u"Gone"_s << u"gone"_s << u"Missing: Gone"_s;
	QTest::newRow("deleted, known by name") << u" Gone "_s << QString() << u"Missing: Gone"_s;
	// Names match case-sensitively: "gamma" does not find Gamma.
	QTest::newRow("same name in another case") << u"gamma"_s << QString() << u"Missing: gamma"_s;
	QTest::newRow("none") << QString() << QString() << u"-"_s;
}

void SceneRouterDockTest::storedScenesShowUnderTheirCurrentNameOrAsMissing()
{
	QFETCH(QString, storedName);
	QFETCH(QString, uuidOfScene);
	QFETCH(QString, shown);

	// "gone" maps to a fixed uuid that no host scene has; an empty column stores no uuid.
	const QString uuid = uuidOfScene == u"gone"_s ? u"4a1d7a7e-0000-4000-8000-00000000dead"_s
			     : uuidOfScene.isEmpty()  ? QString()
						      : uuidOf(uuidOfScene);
	OutputTarget &target = add(targetOf(u"t"_s, u"T"_s, EncoderGroup::Horizontal, SceneMode::LinkedScene));
	target.sceneName = storedName;
	target.sceneUuid = uuid;
	// The route for the current scene, Alpha, points at the same stored scene, so the route combo
	// must show the same text as the scene combo; the Beta route is not current and shows nowhere.
	target.sceneRoutes = {{kAlpha, uuidOf(kAlpha), storedName, uuid}, {kBeta, QString(), kAlpha, QString()}};
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

	const Card card = cardAt(0);
	QVERIFY(card.widget);
	QCOMPARE(card.scene->currentText(), shown);
	QCOMPARE(card.route->currentText(), shown);
	// A missing scene is one item more after the host's scenes, never in their place.
	const int expectedCount = shown.startsWith(u"Missing: "_s) ? 5 : 4;
	QCOMPARE(card.scene->count(), expectedCount);
	QCOMPARE(card.route->count(), expectedCount);
	// Nothing was saved by showing it.
	QVERIFY(!QFile::exists(profileSettingsPath(fixture_.profile->path())));
}

void SceneRouterDockTest::aModeAndSceneChoiceIsStoredAndSaved()
{
	add(targetOf(u"t"_s, u"T"_s, EncoderGroup::Horizontal, SceneMode::FollowObs));
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	// A QPointer turns null when the first card is deleted by the rebuild.
	QPointer<QWidget> first = cardAt(0).widget;
	QVERIFY(!cardAt(0).scene->isEnabled());

	cardAt(0).mode->setCurrentIndex(cardAt(0).mode->findData(u"fixed-scene"_s));
	// At once, before the rebuild: the scene may now be chosen.
	QVERIFY(cardAt(0).scene->isEnabled());
	QVERIFY(!cardAt(0).route->isEnabled());
	// The mode reaches both the manager and the settings file at once; the scene name stays empty
	// until a scene is chosen.
	QCOMPARE(manager().findTarget(u"t"_s)->sceneMode, SceneMode::FixedScene);
	QCOMPARE(manager().findTarget(u"t"_s)->sceneName, QString());
	QCOMPARE(storedTarget(u"t"_s).sceneMode, SceneMode::FixedScene);
	// The rebuild that follows deletes the first card.
	QTRY_VERIFY(!first);

	cardAt(0).scene->setCurrentIndex(cardAt(0).scene->findData(kGamma));
	QCOMPARE(manager().findTarget(u"t"_s)->sceneName, kGamma);
	// Choosing a scene stores both its name and its uuid.
	QCOMPARE(manager().findTarget(u"t"_s)->sceneUuid, uuidOf(kGamma));
	const OutputTarget stored = storedTarget(u"t"_s);
	QCOMPARE(stored.sceneMode, SceneMode::FixedScene);
	QCOMPARE(stored.sceneName, kGamma);
	// The rebuilt card shows the chosen scene and keeps the fixed mode.
	QTRY_COMPARE(cardAt(0).scene->currentText(), kGamma);
	QCOMPARE(cardAt(0).mode->currentData().toString(), u"fixed-scene"_s);
}

void SceneRouterDockTest::aRouteChoiceIsStoredForTheCurrentSceneAndCanBeTakenAway()
{
	OutputTarget &target = add(targetOf(u"t"_s, u"T"_s, EncoderGroup::Horizontal, SceneMode::LinkedScene));
	target.sceneName = kBeta;
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	// With no route for the current scene, Alpha, the route combo shows "-".
	QCOMPARE(cardAt(0).route->currentText(), u"-"_s);

	cardAt(0).route->setCurrentIndex(cardAt(0).route->findData(kGamma));
	// The route keys on the current host scene and keeps both scenes' uuids; the linked mode and
	// the stored scene Beta stay as they were.
	const SceneRoute route{kAlpha, uuidOf(kAlpha), kGamma, uuidOf(kGamma)};
	QCOMPARE(manager().findTarget(u"t"_s)->sceneRoutes, QList<SceneRoute>{route});
	QCOMPARE(manager().findTarget(u"t"_s)->sceneMode, SceneMode::LinkedScene);
	QCOMPARE(manager().findTarget(u"t"_s)->sceneName, kBeta);
	QCOMPARE(storedTarget(u"t"_s).sceneRoutes, QList<SceneRoute>{route});
	QTRY_COMPARE(cardAt(0).route->currentText(), kGamma);

	// Choosing "-" removes the route for the current scene entirely while the mode stays linked.
	cardAt(0).route->setCurrentIndex(0);
	QVERIFY(manager().findTarget(u"t"_s)->sceneRoutes.isEmpty());
	QVERIFY(storedTarget(u"t"_s).sceneRoutes.isEmpty());
	QCOMPARE(storedTarget(u"t"_s).sceneMode, SceneMode::LinkedScene);
	QTRY_COMPARE(cardAt(0).route->currentText(), u"-"_s);
	QCOMPARE(cardAt(0).mode->currentData().toString(), u"linked-scene"_s);
}

void SceneRouterDockTest::aRefusedChangeShowsTheStoredValuesAgain_data()
{
	QTest::addColumn<bool>("running"); // else the save fails
	QTest::addColumn<QString>("message");

	QTest::newRow("started meanwhile") << true << u"Stop this target before changing its output scene mode."_s;
	QTest::newRow("save fails") << false << u"Failed to save output scene settings."_s;
}

void SceneRouterDockTest::aRefusedChangeShowsTheStoredValuesAgain()
{
	QFETCH(bool, running);
	QFETCH(QString, message);

	OutputTarget &target = add(targetOf(u"t"_s, u"T"_s, EncoderGroup::Horizontal, SceneMode::FixedScene));
	// Points the target at the fixture's server, so startTarget can succeed in the running row.
	target.serverUrl = fixture_.server->serverUrl();
	target.sceneName = kBeta;
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	const Card card = cardAt(0);
	QVERIFY(card.mode->isEnabled());
	// Records every status message, to check that the refusal's text was sent.
	QSignalSpy messages(&manager(), &OutputManager::statusMessage);
	if (running) {
		// The card still shows the stopped target: the start's signals have not reached the dock yet.
		QVERIFY(manager().startTarget(u"t"_s));
	} else {
		// A save fails once there is a file to keep a copy of.
		QVERIFY(manager().saveSettings());
		QVERIFY(breakSaves(fixture_.profile->path()));
	}

	// The manager refuses the change: mode and scene keep FixedScene and Beta, and the refusal's
	// message is emitted.
	card.mode->setCurrentIndex(card.mode->findData(u"follow-obs"_s));
	QCOMPARE(manager().findTarget(u"t"_s)->sceneMode, SceneMode::FixedScene);
	QCOMPARE(manager().findTarget(u"t"_s)->sceneName, kBeta);
	QVERIFY(messages.contains(QVariantList{message}));
	// The dock rebuilds a new card with the stored values, editable only while the target is not
	// running.
	QTRY_VERIFY(cardAt(0).widget && cardAt(0).widget != card.widget);
	QCOMPARE(cardAt(0).mode->currentData().toString(), u"fixed-scene"_s);
	QCOMPARE(cardAt(0).scene->currentText(), kBeta);
	QCOMPARE(cardAt(0).mode->isEnabled(), !running);
	if (!running) {
		// Once saves work again, the file still holds FixedScene, so the refused mode never
		// reached disk.
		QVERIFY(repairSaves(fixture_.profile->path()));
		QCOMPARE(storedTarget(u"t"_s).sceneMode, SceneMode::FixedScene);
	}
}

void SceneRouterDockTest::manyChangesInOneTurnRebuildOnceAndAHiddenDockNotAtAll()
{
	add(targetOf(u"t"_s, u"T"_s, EncoderGroup::Horizontal, SceneMode::FollowObs));
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	QTRY_VERIFY(cardAt(0).widget);
	// Counting starts after the first card exists, so only later rebuilds are counted.
	const ChildCounter rebuilds(dock_);

	// Five triggers in one event-loop turn must give one rebuild, one card for the one target; the
	// wait then confirms no second.
	Q_EMIT manager().targetsChanged();
	Q_EMIT manager().targetsChanged();
	Q_EMIT manager().targetRuntimeChanged(u"t"_s);
	Q_EMIT manager().verticalLayoutChanged();
	dock_->scheduleRefresh();
	QTRY_COMPARE(rebuilds.count, 1);
	QTest::qWait(50);
	QCOMPARE(rebuilds.count, 1);

	// While hidden, new targets and scheduled refreshes must not rebuild anything.
	window_->hide();
	add(targetOf(u"u"_s, u"U"_s, EncoderGroup::Horizontal, SceneMode::FollowObs));
	Q_EMIT manager().targetsChanged();
	dock_->scheduleRefresh();
	QTest::qWait(50);
	QCOMPARE(rebuilds.count, 1);
	window_->show();
	// Shown, it rebuilds at once: one card per target.
	QCOMPARE(rebuilds.count, 3);
	QCOMPARE(cards().size(), 2);
	// Nothing queued while hidden may rebuild again after the show.
	QTest::qWait(50);
	QCOMPARE(rebuilds.count, 3);
}

void SceneRouterDockTest::aCardFollowsItsTargetStartingAndStopping()
{
	// A target on the fixture's real server, so it can really go live.
	add(serverTarget(u"t"_s, *fixture_.server));
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	QVERIFY(cardAt(0).mode->isEnabled());

	QVERIFY(manager().startTarget(u"t"_s));
	QVERIFY(fixture_.streaming->waitForLive(u"t"_s));
	// Once live, the card locks and shows kStopFirst.
	QTRY_VERIFY(!cardAt(0).mode->isEnabled());
	QCOMPARE(cardAt(0).mode->toolTip(), kStopFirst);
	saveDockArtifact(window_->grab(), u"scene-router-running"_s);

	manager().stopTarget(u"t"_s);
	QVERIFY(fixture_.streaming->waitForReleased(u"t"_s));
	// Stopping may take longer, so the wait uses kWaitMs; afterwards the tooltip is cleared.
	QTRY_VERIFY_WITH_TIMEOUT(cardAt(0).mode->isEnabled(), kWaitMs);
	QCOMPARE(cardAt(0).mode->toolTip(), QString());
}

void SceneRouterDockTest::aRunTimeChangeAloneRefreshesTheCards()
{
	add(targetOf(u"t"_s, u"T"_s, EncoderGroup::Horizontal, SceneMode::FollowObs));
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	QVERIFY(cardAt(0).mode->isEnabled());

	// The manager reports some run-time changes with this signal only.
	manager().findTarget(u"t"_s)->status = TargetStatus::Live;
	Q_EMIT manager().targetRuntimeChanged(u"t"_s);
	QTRY_VERIFY(!cardAt(0).mode->isEnabled());
	manager().findTarget(u"t"_s)->status = TargetStatus::Stopped;
	// No signal is emitted by hand here; resetRuntimeStatus alone must make the dock refresh.
	manager().resetRuntimeStatus(u"t"_s);
	QTRY_VERIFY(cardAt(0).mode->isEnabled());
}

void SceneRouterDockTest::aHostSceneChangeReachesTheLineAndTheRoutes()
{
	OutputTarget &target = add(targetOf(u"t"_s, u"T"_s, EncoderGroup::Horizontal, SceneMode::LinkedScene));
	// One route, Alpha to Beta; Alpha is the current scene, so the route combo starts on Beta.
	target.sceneRoutes = {{kAlpha, uuidOf(kAlpha), kBeta, uuidOf(kBeta)}};
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	auto *currentScene = dock_->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).value(0);
	QCOMPARE(currentScene->text(), u"Current OBS scene: Alpha"_s);
	QCOMPARE(cardAt(0).route->currentText(), kBeta);

	// The shell tells the dock when the host switches its program scene.
	showScene(kGamma);
	dock_->scheduleRefresh();
	QTRY_COMPARE(currentScene->text(), u"Current OBS scene: Gamma"_s);
	// No route exists for Gamma, so the combo shows "-"; choosing Alpha then adds a second route
	// and keeps the first.
	QCOMPARE(cardAt(0).route->currentText(), u"-"_s);
	cardAt(0).route->setCurrentIndex(cardAt(0).route->findData(kAlpha));
	const QList<SceneRoute> routes{{kAlpha, uuidOf(kAlpha), kBeta, uuidOf(kBeta)},
				       {kGamma, uuidOf(kGamma), kAlpha, uuidOf(kAlpha)}};
	QCOMPARE(manager().findTarget(u"t"_s)->sceneRoutes, routes);

	// Without a current scene the line shows "-" and the route combo is disabled.
	showScene(QString());
	dock_->scheduleRefresh();
	QTRY_COMPARE(currentScene->text(), u"Current OBS scene: -"_s);
	QVERIFY(!cardAt(0).route->isEnabled());
}

QTEST_MAIN(SceneRouterDockTest)
#include "tst_SceneRouterDock.moc"
