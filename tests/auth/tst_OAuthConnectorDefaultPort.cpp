/*
 * Runs OAuthConnector on its default endpoints and default callback port instead of port 0. One
 * test checks the redirect URI and that a stray favicon request gets a waiting page without ending
 * the login. Another checks that both loopback addresses are held, so no other program can bind
 * either one. The last occupies one address first and expects startLogin to fail with a listen
 * error and leave nothing of its own bound.
 */
#include "AuthTestSupport.hpp"

#include <core/OutputTarget.hpp>

#include <QHostAddress>
#include <QTcpServer>
#include <QtTest>

using namespace vrx::testing;
using vrx::AuthMode;
using vrx::OAuthConnector;

// These tests bind the login's own port, 17371, on both loopback addresses; CTest runs them under a resource lock.
class OAuthConnectorDefaultPortTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void listensOnTheDefaultPort();
	void holdsTheDefaultPortOnBothLoopbackAddresses();
	void reportsTheDefaultPortInUse_data();
	void reportsTheDefaultPortInUse();
};

void OAuthConnectorDefaultPortTest::listensOnTheDefaultPort()
{
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	// No setEndpoints or setCallbackPort here, so the connector uses its defaults.
	OAuthConnector connector;
	QSignalSpy finished(&connector, &OAuthConnector::finished);
	QVERIFY(connector.startLogin(AuthMode::YouTubeOAuth, QStringLiteral("id"), QStringLiteral("secret")));
	// Compared at once, since a YouTube login has opened the browser by the time startLogin
	// returns.
	QCOMPARE(browser.openedUrls().size(), 1);
	QCOMPARE(redirectUriOf(browser.openedUrls().first()), QUrl(QStringLiteral("http://localhost:17371/callback")));

	RawHttpExchange favicon(OAuthConnector::kDefaultCallbackPort);
	// A request for a path other than the callback gets a 200 waiting page. finished stays empty
	// and the login keeps running.
	favicon.write("GET /favicon.ico HTTP/1.1\r\nHost: localhost:17371\r\n\r\n");
	QTRY_VERIFY(favicon.isClosed());
	QCOMPARE(favicon.status(), 200);
	QVERIFY(favicon.body().contains(QStringLiteral("VRX login callback is waiting. You can close this tab.")));
	QCOMPARE(finished.size(), 0);
	QVERIFY(connector.isLoginInProgress());
}

// Another program bound to either address would receive a browser's redirect meant for the login.
void OAuthConnectorDefaultPortTest::holdsTheDefaultPortOnBothLoopbackAddresses()
{
	VRX_SKIP_WITHOUT_IPV6_LOOPBACK();
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	OAuthConnector connector;
	QVERIFY(connector.startLogin(AuthMode::YouTubeOAuth, QStringLiteral("id"), QStringLiteral("secret")));

	for (const QHostAddress &address :
	     {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost)}) {
		QTcpServer otherProgram;
		// Binding the same port on each loopback address must fail with AddressInUseError, which
		// shows the connector holds both.
		QVERIFY2(!otherProgram.listen(address, OAuthConnector::kDefaultCallbackPort),
			 qPrintable(address.toString()));
		QCOMPARE(otherProgram.serverError(), QAbstractSocket::AddressInUseError);
	}
	const QList<QHostAddress> addresses = listeningAddresses(OAuthConnector::kDefaultCallbackPort);
	// Exactly two listeners, one per loopback address, with no wildcard address.
	QCOMPARE(addresses.size(), 2);
	QVERIFY(addresses.contains(QHostAddress(QHostAddress::LocalHost)));
	QVERIFY(addresses.contains(QHostAddress(QHostAddress::LocalHostIPv6)));

	// A browser that finds localhost at [::1] reaches the login.
	RawHttpExchange favicon(OAuthConnector::kDefaultCallbackPort, QHostAddress(QHostAddress::LocalHostIPv6));
	favicon.write("GET /favicon.ico HTTP/1.1\r\nHost: localhost:17371\r\n\r\n");
	QTRY_VERIFY(favicon.isClosed());
	QVERIFY(favicon.body().contains(QStringLiteral("VRX login callback is waiting. You can close this tab.")));
}

void OAuthConnectorDefaultPortTest::reportsTheDefaultPortInUse_data()
{
	QTest::addColumn<bool>("ipv6");

	QTest::newRow("taken at 127.0.0.1") << false;
	QTest::newRow("taken at [::1]") << true;
}

void OAuthConnectorDefaultPortTest::reportsTheDefaultPortInUse()
{
	QFETCH(bool, ipv6);

	if (ipv6) {
		VRX_SKIP_WITHOUT_IPV6_LOOPBACK();
	}
	QTcpServer otherProgram;
	// The other program takes the default port on one address before the login starts.
	QVERIFY2(otherProgram.listen(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost,
				     OAuthConnector::kDefaultCallbackPort),
		 qPrintable(otherProgram.errorString()));
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	OAuthConnector connector;
	QSignalSpy finished(&connector, &OAuthConnector::finished);

	// The listen failure is reported during startLogin: it returns false with finished already
	// emitted.
	QVERIFY(!connector.startLogin(AuthMode::TwitchOAuth, QString(), QString()));
	QCOMPARE(finished.size(), 1);
	const QString error = resultAt(finished, 0).error;
	const QString prefix = QStringLiteral("Could not listen on http://localhost:17371/callback: ");
	// The error must carry some reason after the prefix, not the prefix alone.
	QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
	QVERIFY(!connector.isLoginInProgress());
	QVERIFY(browser.openedUrls().isEmpty());
	// Nothing of the refused login stays bound.
	QCOMPARE(listeningAddresses(OAuthConnector::kDefaultCallbackPort).size(), 1);
}

QTEST_MAIN(OAuthConnectorDefaultPortTest)
#include "tst_OAuthConnectorDefaultPort.moc"
