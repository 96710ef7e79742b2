// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/YouTubeStartFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>
#include <tests/ui/docks/DockTestSupport.hpp>

#include <ui/docks/StreamControlsDock.hpp>
#include <ui/docks/YouTubeBroadcastPickerRequest.hpp>

#include <QComboBox>
#include <QInputDialog>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for every waitUntil in these tests, including waiting for the picker
// to appear.
constexpr int kWaitMs = 20000;

// Builds a Data API broadcast resource. An empty scheduled time leaves scheduledStartTime out. A
// null id leaves id out, but a blank non-null id is still written, so rows can test both.
QJsonObject broadcast(const QString &id, const QString &title, const QString &scheduled, const QString &privacy)
{
	QJsonObject snippet{{u"title"_s, title}};
	if (!scheduled.isEmpty()) {
		snippet.insert(u"scheduledStartTime"_s, scheduled);
	}
	QJsonObject made{{u"snippet"_s, snippet}, {u"status"_s, QJsonObject{{u"privacyStatus"_s, privacy}}}};
	if (!id.isNull()) {
		made.insert(u"id"_s, id);
	}
	return made;
}

// What the dock writes for a scheduled start, in the machine's local time.
QString localStart(const QString &iso)
{
	// Going through toLocalTime keeps the expected label right in whatever time zone the test
	// machine runs.
	return QDateTime::fromString(iso, Qt::ISODate).toLocalTime().toString(u"M/d HH:mm"_s);
}

} // namespace

// The YouTube broadcast picker of the stream controls dock, answering a real manager whose YouTube start asks
// which broadcast to use (against fakes of Google's token endpoint and the Data API).
class YouTubeBroadcastPickerTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// OBS and the RTMP server live for the whole class. The YouTube fixture and its manager are
	// rebuilt for each test.
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void labelsShowTitleTimeAndPrivacy_data();
	void labelsShowTitleTimeAndPrivacy();
	void equalLabelsGetTheEndOfTheirIdAndEntriesWithoutIdAreSkipped();
	void theChosenEntryIsConfirmedByItsPlaceInTheList();
	void cancellingThePickerCancelsTheStart();
	void aRequestWithNothingToOfferIsCancelled_data();
	void aRequestWithNothingToOfferIsCancelled();
	void aNewerRequestUpdatesTheOpenPickerInPlace_data();
	void aNewerRequestUpdatesTheOpenPickerInPlace();
	void stoppingTheTargetClosesItsPicker();

private:
	// Starts target "yt" with three ready broadcasts of equal titles on its stream and waits for the question.
	bool askForABroadcast(quint64 *session, quint64 *generation);
	// The same with the dock there, until its picker is open.
	bool askThroughTheDock(quint64 *session, quint64 *generation);
	// Searches all descendants of the dock. It is null before a picker opens and after the dock
	// destroys it.
	QInputDialog *picker() const { return dock_->findChild<QInputDialog *>(); }
	bool makeDock();

	// obs_ and rtmp_ are shared by every test. manager_ and dock_ are borrowed pointers cleared in
	// cleanup, and window_ owns dock_.
	std::unique_ptr<ObsInstance> obs_;
	std::unique_ptr<RtmpServer> rtmp_;
	YouTubeStartFixture youtube_;
	OutputManager *manager_ = nullptr;
	std::unique_ptr<QWidget> window_;
	StreamControlsDock *dock_ = nullptr;
};

void YouTubeBroadcastPickerTest::initTestCase()
{
	// OBS must be running before any target can send to the local RTMP server.
	obs_ = startObsShowing(Qt::blue, {320, 180, 30});
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
	rtmp_ = std::make_unique<RtmpServer>();
	QVERIFY2(rtmp_->start(), qPrintable(rtmp_->error()));
}

void YouTubeBroadcastPickerTest::cleanupTestCase()
{
	// Teardown runs in reverse: the RTMP server goes first, then OBS stops.
	rtmp_.reset();
	stopObs(*obs_);
}

void YouTubeBroadcastPickerTest::init()
{
	QString error;
	// A fresh fixture per test keeps targets, fake API state and runtimes from leaking between
	// tests.
	QVERIFY2(youtube_.begin(&error), qPrintable(error));
	manager_ = youtube_.manager;
}

void YouTubeBroadcastPickerTest::cleanup()
{
	// The window, and with it the dock, goes before the fixture ends, so the dock never outlives
	// the manager it points to.
	window_.reset();
	dock_ = nullptr;
	manager_ = nullptr;
	QVERIFY(youtube_.end());
}

bool YouTubeBroadcastPickerTest::makeDock()
{
	window_ = std::make_unique<QWidget>();
	window_->resize(420, 300);
	auto *layout = new QVBoxLayout(window_.get());
	// The dock gets the fixture's clock function, not the real clock, together with a fake host
	// stream control.
	dock_ = new StreamControlsDock(manager_, std::make_unique<FakeHostStreamControl>(), youtube_.clock.function(),
				       window_.get());
	layout->addWidget(dock_);
	window_->show();
	// Returns false if the window never becomes exposed, which makes askThroughTheDock stop before
	// starting anything.
	return QTest::qWaitForWindowExposed(window_.get());
}

bool YouTubeBroadcastPickerTest::askThroughTheDock(quint64 *session, quint64 *generation)
{
	// The steps short-circuit in order. There is no start without a shown dock, and the picker
	// must appear within kWaitMs.
	return makeDock() && askForABroadcast(session, generation) && waitUntil([this] { return picker(); }, kWaitMs);
}

bool YouTubeBroadcastPickerTest::askForABroadcast(quint64 *session, quint64 *generation)
{
	// One stream with three ready broadcasts bound to it. The start has no single broadcast and
	// must ask.
	youtube_.api->addStream({u"s1"_s, u"key-one"_s});
	// The ids end alike, so that even their suffixes leave two labels equal.
	for (const QString &id : {u"aaaa-cast0001"_s, u"bbbb-cast0001"_s, u"cccc-cast0001"_s}) {
		youtube_.api->addBroadcast({id, u"ready"_s, u"s1"_s});
	}
	youtube_.streaming->add(youtubeTarget(u"yt"_s, rtmp_->serverUrl()));
	// The spy is attached before startTarget, so a signal sent during the call is not missed.
	QSignalSpy asked(manager_, &OutputManager::youtubeBroadcastSelectionRequired);
	// Waits for exactly one question, then for no API request in flight, so later emits or accepts
	// do not overlap a pending call.
	if (!manager_->startTarget(u"yt"_s) || !waitUntil([&] { return asked.size() == 1; }, kWaitMs) ||
	    !waitUntil([&] { return !youtube_.session(u"yt"_s)->requestInFlight; }, kWaitMs)) {
		return false;
	}
	*session = asked[0][1].toULongLong();
	*generation = asked[0][2].toULongLong();
	// Signal arguments 1 and 2 are the session and generation. The runtime must also have reached
	// the Choosing phase.
	return manager_->runtimeStatus(u"yt"_s).phase == YouTubePhase::Choosing;
}

void YouTubeBroadcastPickerTest::labelsShowTitleTimeAndPrivacy_data()
{
	QTest::addColumn<QJsonObject>("broadcast");
	QTest::addColumn<QString>("label");
	// A UTC time. The expected text goes through localStart, so the row checks the format and not
	// the zone.
	const QString start = u"2026-03-04T05:06:00Z"_s;
	// The title is trimmed. The parts are joined with an em dash and a slash. Known privacy values
	// get fixed Japanese words.
	QTest::newRow("everything") << broadcast(u"b"_s, u"  Morning  "_s, start, u"public"_s)
				    << u"Morning — %1 / 公開"_s.arg(localStart(start));
	// A missing title gets a placeholder, and a missing start leaves the time part out.
	QTest::newRow("no title, no start")
		<< broadcast(u"b"_s, QString(), QString(), u"private"_s) << u"タイトルなし — 非公開"_s;
	// An unknown privacy value is shown as given.
	QTest::newRow("unknown privacy kept")
		<< broadcast(u"b"_s, u"Late"_s, QString(), u"members"_s) << u"Late — members"_s;
	// An unparsable scheduledStartTime and an empty privacy leave only the title.
	QTest::newRow("title only") << broadcast(u"b"_s, u"Plain"_s, u"not a time"_s, QString()) << u"Plain"_s;
	QTest::newRow("unlisted") << broadcast(u"b"_s, u"Quiet"_s, QString(), u"unlisted"_s) << u"Quiet — 限定公開"_s;
}

void YouTubeBroadcastPickerTest::labelsShowTitleTimeAndPrivacy()
{
	QFETCH(QJsonObject, broadcast);
	QFETCH(QString, label);
	QCOMPARE(youtubeBroadcastLabel(broadcast), label);
}

void YouTubeBroadcastPickerTest::equalLabelsGetTheEndOfTheirIdAndEntriesWithoutIdAreSkipped()
{
	// Ids are trimmed, and a null or blank id drops the entry. The first of two equal labels stays
	// plain. Later ones get the id's last eight characters in brackets, so "second-id-0002" adds
	// "[-id-0002]".
	const QJsonArray broadcasts{broadcast(u" first-id-0001 "_s, u"Show"_s, QString(), QString()),
				    broadcast(QString(), u"No id"_s, QString(), QString()),
				    broadcast(u"  "_s, u"Blank id"_s, QString(), QString()),
				    broadcast(u"second-id-0002"_s, u"Show"_s, QString(), QString()),
				    broadcast(u"third"_s, u"Other"_s, QString(), QString())};
	const YouTubeBroadcastPickerRequest request = makeYouTubeBroadcastPickerRequest(u" yt "_s, 3, 4, broadcasts);
	// targetId is passed through untrimmed.
	QCOMPARE(request.targetId, u" yt "_s);
	QCOMPARE(request.labels, (QStringList{u"Show"_s, u"Show [-id-0002]"_s, u"Other"_s}));
	QCOMPARE(request.broadcastIds, (QStringList{u"first-id-0001"_s, u"second-id-0002"_s, u"third"_s}));
}

void YouTubeBroadcastPickerTest::theChosenEntryIsConfirmedByItsPlaceInTheList()
{
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(askThroughTheDock(&session, &generation));
	QInputDialog *dialog = picker();
	QVERIFY(QTest::qWaitForWindowExposed(dialog));
	QCOMPARE(dialog->windowTitle(), u"YouTube配信枠を選択"_s);
	QCOMPARE(dialog->labelText(), u"開始する配信枠を選んでください。予約枠は削除されません。"_s);
	const QStringList labels = dialog->comboBoxItems();
	QCOMPARE(labels.size(), 3);
	// The first label stays plain. The two later ones get the same eight-character suffix, so only
	// the index tells them apart.
	QCOMPARE(labels.at(1), labels.at(2));
	QVERIFY(labels.at(1).endsWith(u" [cast0001]"_s));
	saveDockArtifact(dialog->grab(), u"youtube-picker"_s);

	// The third entry reads like the second; its place says which one it is.
	dialog->findChild<QComboBox *>()->setCurrentIndex(2);
	// Accepting is meant to send the chosen index back to the manager.
	dialog->accept();
	// After accept, the dialog must be gone or hidden.
	QVERIFY(!picker() || picker() != dialog || !dialog->isVisible());
	// Fires the next fake timer only while no request is in flight, so the start's timed API steps
	// advance one at a time until the runtime records the third broadcast.
	QVERIFY(waitUntil(
		[&] {
			if (!youtube_.clock.timers.empty() && !youtube_.session(u"yt"_s)->requestInFlight) {
				youtube_.clock.fireNext();
			}
			return manager_->runtimeStatus(u"yt"_s).youtubeBroadcastId == u"cccc-cast0001"_s;
		},
		kWaitMs));
}

void YouTubeBroadcastPickerTest::cancellingThePickerCancelsTheStart()
{
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(askThroughTheDock(&session, &generation));
	// Rejecting cancels the start. The runtime record is removed and the target is left Stopped.
	picker()->reject();
	QTRY_VERIFY(!manager_->findRuntime(u"yt"_s));
	QCOMPARE(manager_->findTarget(u"yt"_s)->status, TargetStatus::Stopped);
}

void YouTubeBroadcastPickerTest::aRequestWithNothingToOfferIsCancelled_data()
{
	QTest::addColumn<QJsonArray>("broadcasts");
	// Both an empty array and entries that all lack a usable id leave nothing to pick.
	QTest::newRow("empty list") << QJsonArray();
	QTest::newRow("entries without id") << QJsonArray{broadcast(QString(), u"Show"_s, QString(), QString()),
							  broadcast(u" "_s, u"Other"_s, QString(), QString())};
}

void YouTubeBroadcastPickerTest::aRequestWithNothingToOfferIsCancelled()
{
	QFETCH(QJsonArray, broadcasts);
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(askForABroadcast(&session, &generation));
	// The dock comes after the question, and then gets it with nothing to choose from.
	QVERIFY(makeDock());
	// Reuses the real session and generation, so the dock takes this as the current question.
	Q_EMIT manager_->youtubeBroadcastSelectionRequired(u"yt"_s, session, generation, broadcasts);
	// Left unanswered, the start would wait for good; the answer is a cancel.
	QTRY_VERIFY(!manager_->findRuntime(u"yt"_s));
	QCOMPARE(manager_->findTarget(u"yt"_s)->status, TargetStatus::Stopped);
	// No dialog is shown for a request with nothing in it.
	QVERIFY(!picker());
}

void YouTubeBroadcastPickerTest::aNewerRequestUpdatesTheOpenPickerInPlace_data()
{
	QTest::addColumn<int>("chosen");
	QTest::addColumn<QJsonArray>("newer");
	QTest::addColumn<int>("stillChosen");
	// The added entry goes first, so the refilled list can be recognised by its first label.
	const QJsonObject added = broadcast(u"dddd-new"_s, u"New show"_s, QString(), QString());
	const auto same = [](const QString &id) {
		return broadcast(id, u"Broadcast"_s, QString(), QString());
	};
	// The same broadcasts, the chosen one now last, under a newer generation.
	QTest::newRow("its label is its own")
		<< 1 << QJsonArray{added, same(u"aaaa-cast0001"_s), same(u"bbbb-cast0001"_s)} << 2;
	// Here every label reads "Broadcast", so cccc's label equals bbbb's, yet index 2 still moves
	// to 3.
	QTest::newRow("its label reads like the one before")
		<< 2 << QJsonArray{added, same(u"aaaa-cast0001"_s), same(u"bbbb-cast0001"_s), same(u"cccc-cast0001"_s)}
		<< 3;
}

void YouTubeBroadcastPickerTest::aNewerRequestUpdatesTheOpenPickerInPlace()
{
	QFETCH(int, chosen);
	QFETCH(QJsonArray, newer);
	QFETCH(int, stillChosen);
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(askThroughTheDock(&session, &generation));
	QPointer<QInputDialog> dialog = picker();
	dialog->findChild<QComboBox *>()->setCurrentIndex(chosen);

	// generation + 1 marks a newer question for the same session. The open dialog is refilled, not
	// replaced.
	Q_EMIT manager_->youtubeBroadcastSelectionRequired(u"yt"_s, session, generation + 1, newer);
	QTRY_COMPARE(dialog->comboBoxItems().first(), u"New show"_s);
	QCOMPARE(dialog->comboBoxItems().size(), newer.size());
	QCOMPARE(dialog->findChild<QComboBox *>()->currentIndex(), stillChosen);
	QCOMPARE(dock_->findChildren<QInputDialog *>().size(), 1);
	// The same request again, and an older one, change nothing.
	Q_EMIT manager_->youtubeBroadcastSelectionRequired(u"yt"_s, session, generation + 1, QJsonArray{newer[0]});
	Q_EMIT manager_->youtubeBroadcastSelectionRequired(u"yt"_s, session, generation, QJsonArray{newer[0]});
	// Gives queued handling time to run before checking that nothing changed.
	QTest::qWait(50);
	QCOMPARE(dialog->comboBoxItems().size(), newer.size());
	QCOMPARE(dock_->findChildren<QInputDialog *>().size(), 1);
}

void YouTubeBroadcastPickerTest::stoppingTheTargetClosesItsPicker()
{
	quint64 session = 0;
	quint64 generation = 0;
	QVERIFY(askThroughTheDock(&session, &generation));
	QPointer<QInputDialog> dialog = picker();
	// Stopping ends the runtime, and the dock destroys its picker. QPointer turns null once the
	// dialog is gone.
	manager_->stopTarget(u"yt"_s);
	QTRY_VERIFY(!dialog);
	QVERIFY(!picker());
	QCOMPARE(manager_->findTarget(u"yt"_s)->status, TargetStatus::Stopped);
}

QTEST_MAIN(YouTubeBroadcastPickerTest)
#include "tst_YouTubeBroadcastPicker.moc"
