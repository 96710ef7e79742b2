/*
 * Tests a refresh coalescer built on a plain QObject owner, whose visibility callback reads shown_
 * and whose refresh callback counts calls in refreshes_. init gives each test a new owner and
 * coalescer, so every test starts with the coalescer due and nothing refreshed. The tests drive it
 * through request, refreshIfDue and resume, then turn the event loop with processEvents or
 * QTRY_COMPARE. They check how many refreshes arrive, when they arrive, and whether isDue holds
 * afterwards.
 */
#include <ui/docks/DeferredRefresh.hpp>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <memory>

using vrx::DeferredRefresh;

// The coalescing every dock uses for its rebuilds, on an owner whose "shown" the test sets.
class DeferredRefreshTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanup();

	void requestsOfOneTurnEndInOneLaterRefresh();
	void aHiddenViewWaitsUntilItShowsAgain_data();
	void aHiddenViewWaitsUntilItShowsAgain();
	void aViewIsDueUntilItsFirstRefresh();
	void aRefreshScheduledForAnOwnerThatWentNeverRuns();

private:
	std::unique_ptr<QObject> owner_;
	std::unique_ptr<DeferredRefresh> refresh_;
	bool shown_ = true;
	int refreshes_ = 0;
};

void DeferredRefreshTest::init()
{
	shown_ = true;
	refreshes_ = 0;
	owner_ = std::make_unique<QObject>();
	refresh_ = std::make_unique<DeferredRefresh>(owner_.get(), [this] { return shown_; }, [this] { ++refreshes_; });
}

void DeferredRefreshTest::cleanup()
{
	// The coalescer is destroyed before its owner, so it never outlives the object it was created
	// on.
	refresh_.reset();
	owner_.reset();
}

void DeferredRefreshTest::requestsOfOneTurnEndInOneLaterRefresh()
{
	refresh_->request();
	refresh_->request();
	refresh_->request();
	// Requests only schedule a refresh: none runs before the event loop turns, and then three
	// requests give exactly one.
	QCOMPARE(refreshes_, 0);
	QTRY_COMPARE(refreshes_, 1);
	QVERIFY(!refresh_->isDue());
	QCoreApplication::processEvents();
	QCOMPARE(refreshes_, 1);

	// A request after the refresh is a new one.
	refresh_->request();
	QTRY_COMPARE(refreshes_, 2);
}

void DeferredRefreshTest::aHiddenViewWaitsUntilItShowsAgain_data()
{
	QTest::addColumn<bool>("atOnce");
	QTest::newRow("refreshed in the show event") << true;
	QTest::newRow("resumed on a later turn") << false;
}

void DeferredRefreshTest::aHiddenViewWaitsUntilItShowsAgain()
{
	QFETCH(bool, atOnce);
	// A new coalescer is due, so refreshIfDue refreshes at once and the count starts at 1 before
	// the view is hidden.
	refresh_->refreshIfDue();
	QCOMPARE(refreshes_, 1);

	shown_ = false;
	refresh_->request();
	refresh_->request();
	QCoreApplication::processEvents();
	QCOMPARE(refreshes_, 1);
	QVERIFY(refresh_->isDue());

	shown_ = true;
	if (atOnce) {
		refresh_->refreshIfDue();
		QCOMPARE(refreshes_, 2);
	} else {
		// resume does not refresh inside the call; the refresh comes on a later turn of the event
		// loop.
		refresh_->resume();
		QCOMPARE(refreshes_, 1);
		QTRY_COMPARE(refreshes_, 2);
	}
	QVERIFY(!refresh_->isDue());
	// Nothing new is due: showing again refreshes nothing.
	refresh_->resume();
	refresh_->refreshIfDue();
	QCoreApplication::processEvents();
	QCOMPARE(refreshes_, 2);
}

void DeferredRefreshTest::aViewIsDueUntilItsFirstRefresh()
{
	QVERIFY(refresh_->isDue());
	refresh_->resume();
	QTRY_COMPARE(refreshes_, 1);
	QVERIFY(!refresh_->isDue());
}

void DeferredRefreshTest::aRefreshScheduledForAnOwnerThatWentNeverRuns()
{
	refresh_->request();
	// The owner is deleted before the loop can run the scheduled refresh, so the refresh is
	// dropped and the count stays at 0.
	owner_.reset();
	QCoreApplication::processEvents();
	QCOMPARE(refreshes_, 0);
}

QTEST_GUILESS_MAIN(DeferredRefreshTest)
#include "tst_DeferredRefresh.moc"
