// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <comments/CommentViewerIntegration.hpp>
#include <tests/comments/CommentsTestSupport.hpp>
#include <tests/fixtures/FakeBrowserPanel.hpp>
#include <tests/fixtures/FakeCommentViewer.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// The whole road with nothing injected but the browser: the installation's profile picks the port the probe goes
// to, and the dock shows the page of that port. Holds the viewer's ports (CTest RESOURCE_LOCK).
class CommentViewerOwnPortsTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void probesThePortOfTheInstalledProfile_data();
	void probesThePortOfTheInstalledProfile();
};

void CommentViewerOwnPortsTest::probesThePortOfTheInstalledProfile_data()
{
	QTest::addColumn<QString>("folder");
	QTest::addColumn<QByteArray>("profile");
	QTest::addColumn<int>("port");
	QTest::newRow("standard") << u"VRXCommentViewer"_s << QByteArray() << 17321;
	QTest::newRow("alternate") << u"VRXTwitchCommentViewer"_s << vrx::testing::alternateProfile() << 17325;
}

void CommentViewerOwnPortsTest::probesThePortOfTheInstalledProfile()
{
	QFETCH(QString, folder);
	QFETCH(QByteArray, profile);
	QFETCH(int, port);
	QTemporaryDir local;
	QVERIFY(local.isValid());
	vrx::testing::ViewerFiles files;
	files.profile = profile;
	QVERIFY(vrx::testing::writeViewerInstallation(QDir(local.path()).filePath(folder), files));
	qunsetenv("VRX_COMMENT_VIEWER_DIR");
	qputenv("LOCALAPPDATA", local.path().toUtf8());
	vrx::testing::FakeCommentViewer viewer;
	QVERIFY2(viewer.listen(quint16(port)), qPrintable(viewer.errorString()));
	vrx::testing::clearCapturedLog();

	QMainWindow window;
	vrx::testing::FakeCommentsFrontend frontend;
	frontend.window = &window;
	auto browser = std::make_shared<vrx::testing::FakeBrowserState>();
	vrx::CommentViewerIntegration integration(frontend);
	vrx::testing::CommentViewerIntegrationTestAccess::setBrowserPlugin(integration,
									   vrx::testing::fakeBrowserPlugin(browser));
	integration.start();

	QTRY_COMPARE_WITH_TIMEOUT(browser->createdUrls.size(), 1, 10000);
	QCOMPARE(browser->createdUrls.first(),
		 "http://localhost:" + QByteArray::number(port) + "/viewer?dock=chat&send=1");
	QCOMPARE(viewer.probeCount(), 1);
	QVERIFY(vrx::testing::logContains(vrx::testing::LogLevel::Info,
					  u"Connected VRX Comment Viewer 1.4.2 through OBS integration API v1."_s));
}

QTEST_MAIN(CommentViewerOwnPortsTest)
#include "tst_CommentViewerOwnPorts.moc"
