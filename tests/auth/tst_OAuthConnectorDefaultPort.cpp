#include "AuthTestSupport.hpp"

#include <core/OutputTarget.hpp>

#include <QHostAddress>
#include <QTcpServer>
#include <QtTest>

using namespace vrx::testing;
using vrx::AuthMode;
using vrx::OAuthConnector;

// These tests bind the login's own port, 17371; CTest runs them under a resource lock.
class OAuthConnectorDefaultPortTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void listensOnTheDefaultPort();
	void reportsTheDefaultPortInUse();
};

void OAuthConnectorDefaultPortTest::listensOnTheDefaultPort()
{
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	OAuthConnector connector;
	QSignalSpy finished(&connector, &OAuthConnector::finished);
	QVERIFY(connector.startLogin(int(AuthMode::YouTubeOAuth), QStringLiteral("id"), QStringLiteral("secret")));
	QCOMPARE(browser.openedUrls().size(), 1);
	QCOMPARE(redirectUriOf(browser.openedUrls().first()), QUrl(QStringLiteral("http://localhost:17371/callback")));

	RawHttpExchange favicon(OAuthConnector::kDefaultCallbackPort);
	favicon.write("GET /favicon.ico HTTP/1.1\r\nHost: localhost:17371\r\n\r\n");
	QTRY_VERIFY(favicon.isClosed());
	QCOMPARE(favicon.status(), 200);
	QVERIFY(favicon.body().contains(QStringLiteral("VRX login callback is waiting. You can close this tab.")));
	QCOMPARE(finished.size(), 0);
	QVERIFY(connector.isLoginInProgress());
}

void OAuthConnectorDefaultPortTest::reportsTheDefaultPortInUse()
{
	QTcpServer otherProgram;
	QVERIFY2(otherProgram.listen(QHostAddress::LocalHost, OAuthConnector::kDefaultCallbackPort),
		 qPrintable(otherProgram.errorString()));
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	OAuthConnector connector;
	QSignalSpy finished(&connector, &OAuthConnector::finished);

	QVERIFY(!connector.startLogin(int(AuthMode::TwitchOAuth), QString(), QString()));
	QCOMPARE(finished.size(), 1);
	const QString error = resultAt(finished, 0).error;
	const QString prefix = QStringLiteral("Could not listen on http://localhost:17371/callback: ");
	QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
	QVERIFY(!connector.isLoginInProgress());
	QVERIFY(browser.openedUrls().isEmpty());
}

QTEST_MAIN(OAuthConnectorDefaultPortTest)
#include "tst_OAuthConnectorDefaultPort.moc"
