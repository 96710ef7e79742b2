/*
 * Drives OAuthConnector through whole logins against fake relay, Google and YouTube services and a
 * fake browser, checking each login's result, its loopback listener and what it writes to the log.
 * init clears the captured log and starts a fresh FakeOAuthServices listening for every test and
 * data row, and cleanup drops it, so no routes or recorded requests carry over between tests. Each
 * test builds a connector through makeConnector, starts a login and waits on a QSignalSpy of
 * finished for the OAuthConnectionResult it reports. The tests then compare that result, the URLs
 * the browser was asked to open, the requests the fake server recorded and the sockets still
 * listening.
 */
#include "AuthTestSupport.hpp"

#include <core/OutputTarget.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace vrx::testing;
using vrx::AuthMode;
using vrx::OAuthConnectionResult;
using vrx::OAuthConnector;

class OAuthConnectorTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// QtTest calls this before every test function and again before every data row, so each row
	// gets its own fake services and an empty log.
	void init();
	void cleanup();

	void completesALoginForEachProvider_data();
	void completesALoginForEachProvider();
	void takesTheCallbackAtEitherLoopbackAddress_data();
	void takesTheCallbackAtEitherLoopbackAddress();
	void listensOnLoopbackAddressesOnly();
	void endsARelayLoginAtOnceWhenTheRelayCannotBeReached_data();
	void endsARelayLoginAtOnceWhenTheRelayCannotBeReached();
	void refusesAStartThatCannotBegin_data();
	void refusesAStartThatCannotBegin();
	void ignoresAStartWhileALoginRuns();
	void makesAFreshStateAndVerifierForEachLogin();
	void endsALoginAtItsTimeOut_data();
	void endsALoginAtItsTimeOut();
	void destroyingTheConnectorEndsTheLoginSilently();

private:
	// Builds a connector pointed at the fakes. Tests that need other endpoints call setEndpoints
	// again on the returned connector.
	std::unique_ptr<OAuthConnector> makeConnector();

	// Replaced in init and reset in cleanup. The tests read its server's routes and recorded
	// requests after a login has ended.
	std::unique_ptr<FakeOAuthServices> services_;
};

void OAuthConnectorTest::init()
{
	clearCapturedLog();
	services_ = std::make_unique<FakeOAuthServices>();
	// If the fake server cannot listen, every endpoint is unreachable, so the test stops here and
	// reports the server's own error text.
	QVERIFY2(services_->server.listen(), qPrintable(services_->server.errorString()));
}

void OAuthConnectorTest::cleanup()
{
	services_.reset();
}

std::unique_ptr<OAuthConnector> OAuthConnectorTest::makeConnector()
{
	auto connector = std::make_unique<OAuthConnector>();
	connector->setEndpoints(services_->endpoints());
	// Port 0 makes each login's callback listener take a free port, so these tests never contend
	// for the default port. Tests that need the port read it back from the redirect in the opened
	// URL.
	connector->setCallbackPort(0);
	return connector;
}

void OAuthConnectorTest::completesALoginForEachProvider_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QString>("accountName");
	QTest::addColumn<QString>("server");
	QTest::addColumn<QString>("streamKey");
	QTest::addColumn<bool>("hasRefreshToken");
	QTest::addColumn<QStringList>("streamNames");

	// The relay rows get a stream key but no refresh token or stream list. The YouTube row gets a
	// refresh token and stream names but no key.
	QTest::newRow("twitch through the relay")
		<< AuthMode::TwitchOAuth << QStringLiteral("VrxTester") << QStringLiteral("rtmp://live.twitch.tv/app")
		<< QStringLiteral("live_141981764_Fake0StreamKey") << false << QStringList();
	QTest::newRow("kick through the relay")
		<< AuthMode::KickOAuth << QStringLiteral("vrx-tester")
		<< QStringLiteral("rtmps://fa723fc1b171.global-contribute.live-video.net/app")
		<< QStringLiteral("sk_us-west-2_FakeKickStreamKey") << false << QStringList();
	QTest::newRow("youtube directly at google")
		<< AuthMode::YouTubeOAuth << QStringLiteral("YouTube")
		<< QStringLiteral("rtmp://a.rtmp.youtube.com/live2") << QString() << true
		<< QStringList{QStringLiteral("key-a"), QStringLiteral("key-b")};
}

void OAuthConnectorTest::completesALoginForEachProvider()
{
	QFETCH(AuthMode, mode);
	QFETCH(QString, accountName);
	QFETCH(QString, server);
	QFETCH(QString, streamKey);
	QFETCH(bool, hasRefreshToken);
	QFETCH(QStringList, streamNames);

	// The id is trimmed; the secret is sent exactly as entered.
	const QString secret = QStringLiteral("  GOCSPX secret with blanks ");
	services_->google.setClient(QStringLiteral("client-1.apps.googleusercontent.com"), secret);
	// streamNames.value(0) and value(1) give empty names when the row's list is empty, so a relay
	// login must report no streams for the names comparison below to hold.
	services_->youtube.setLiveStreams(
		{FakeYouTube::liveStream(QStringLiteral("s1"), QStringLiteral("One"), streamNames.value(0)),
		 FakeYouTube::liveStream(QStringLiteral("s2"), QStringLiteral("Two"), streamNames.value(1))});
	FakeBrowser browser;
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	// The fake Google client was registered with the id trimmed, so this login only succeeds if
	// the blanks around the id passed here are removed before it is sent.
	QVERIFY(connector->startLogin(mode, QStringLiteral(" client-1.apps.googleusercontent.com "), secret));
	QVERIFY(connector->isLoginInProgress());
	// kLoginDeadlineMs bounds the whole round trip: redirect, token exchange and account or stream
	// lookups.
	QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoginDeadlineMs);

	const OAuthConnectionResult result = resultAt(finished, 0);
	// The browser's own failure text is printed next to the error, so a redirect that went wrong
	// shows why.
	QVERIFY2(result.error.isEmpty(), qPrintable(result.error + u' ' + browser.failure()));
	QCOMPARE(result.loginMode, int(mode));
	QCOMPARE(result.accountName, accountName);
	QCOMPARE(result.server, server);
	QCOMPARE(result.streamKey, streamKey);
	// Only the YouTube row expects a refresh token, and it must be exactly the one the fake Google
	// issued.
	QCOMPARE(result.refreshToken, hasRefreshToken ? services_->google.refreshToken() : QString());
	QStringList names;
	for (const vrx::YouTubeStream &stream : result.streams) {
		names.append(stream.streamName);
	}
	QCOMPARE(names, streamNames);
	QVERIFY(result.warning.isEmpty());
	QVERIFY(!connector->isLoginInProgress());
	// The browser must have delivered the callback. QTRY_VERIFY on the next line allows the
	// connector to close that connection after the result is emitted.
	QVERIFY(browser.callback());
	QTRY_VERIFY(browser.callback()->isClosed());
	QCOMPARE(browser.callback()->body(),
		 QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>VRX Login</title><body>VRX received the "
				"login. You can close this tab and return to OBS.</body>"));

	// Secrets stay out of the log.
	const QStringList secrets = {services_->relay.accessToken(), services_->google.accessToken(),
				     services_->google.refreshToken(), secret.trimmed(), streamKey};
	// The trimmed secret is checked because that is the part that could leak. Empty values are
	// skipped because every message contains the empty string; the YouTube row has no stream key.
	for (const LogLine &line : capturedLog()) {
		for (const QString &value : secrets) {
			QVERIFY2(value.isEmpty() || !line.message.contains(value), qPrintable(line.message));
		}
	}
	// The accepted callback is logged with the mode's string form, which shows the callback was
	// matched to this login.
	QVERIFY(logContains(LogLevel::Info,
			    QStringLiteral("OAuth callback accepted: mode=%1").arg(vrx::authModeToString(mode))));
}

void OAuthConnectorTest::takesTheCallbackAtEitherLoopbackAddress_data()
{
	QTest::addColumn<bool>("ipv6");

	QTest::newRow("127.0.0.1") << false;
	QTest::newRow("[::1]") << true;
}

// The redirect names localhost, which a browser may look up as either address.
void OAuthConnectorTest::takesTheCallbackAtEitherLoopbackAddress()
{
	// The IPv6 row is skipped on hosts without an IPv6 loopback.
	QFETCH(bool, ipv6);

	if (ipv6) {
		VRX_SKIP_WITHOUT_IPV6_LOOPBACK();
	}
	FakeBrowser browser;
	// The browser delivers the redirect to this one address, so each row shows that a listener
	// exists on that address.
	browser.setCallbackAddress(QHostAddress(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost));
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	QVERIFY(connector->startLogin(AuthMode::TwitchOAuth, QString(), QString()));
	QTRY_VERIFY_WITH_TIMEOUT(browser.callback() && browser.callback()->isClosed(), kLoginDeadlineMs);
	QCOMPARE(browser.callback()->status(), 200);
	QVERIFY(browser.callback()->body().contains(QStringLiteral("VRX received the login.")));
	QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoginDeadlineMs);
	QVERIFY2(resultAt(finished, 0).error.isEmpty(), qPrintable(resultAt(finished, 0).error));
	QCOMPARE(resultAt(finished, 0).streamKey, QStringLiteral("live_141981764_Fake0StreamKey"));
	// Whichever address took the callback, the redirect URI sent to the provider still names
	// localhost.
	QCOMPARE(redirectUriOf(browser.openedUrls().first()).host(), QStringLiteral("localhost"));
}

void OAuthConnectorTest::listensOnLoopbackAddressesOnly()
{
	// OnlyRecord only records the URL, so the login stays open and its listener can be inspected.
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	auto connector = makeConnector();
	QVERIFY(connector->startLogin(AuthMode::KickOAuth, QString(), QString()));
	QTRY_COMPARE_WITH_TIMEOUT(browser.openedUrls().size(), 1, kLoginDeadlineMs);
	// With port 0 the listener's port is only known from the redirect inside the opened URL.
	const quint16 port = callbackPortOf(browser.openedUrls().first());

	const QList<QHostAddress> addresses = listeningAddresses(port);
	QStringList shown;
	for (const QHostAddress &address : addresses) {
		shown.append(address.toString());
	}
	const QString all = shown.join(u' ');
	// An empty list would let the loopback loop below pass without checking anything.
	QVERIFY2(!addresses.isEmpty(), "no listening socket found for the login's port");
	for (const QHostAddress &address : addresses) {
		QVERIFY2(address.isLoopback(), qPrintable(all));
	}
	QVERIFY2(addresses.contains(QHostAddress(QHostAddress::LocalHost)), qPrintable(all));
	// An IPv6 listener is required exactly when ipv6LoopbackMissing() returns an empty string, and
	// must be absent otherwise.
	QCOMPARE(addresses.contains(QHostAddress(QHostAddress::LocalHostIPv6)), ipv6LoopbackMissing().isEmpty());

	// Destroying the connector must release the listener. QTRY_VERIFY allows the socket to close
	// after the destructor returns.
	connector.reset();
	QTRY_VERIFY(listeningAddresses(port).isEmpty());
}

void OAuthConnectorTest::endsARelayLoginAtOnceWhenTheRelayCannotBeReached_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<bool>("refusing");
	// 0: nothing answers; else the status the relay's server answers the check with.
	QTest::addColumn<int>("status");

	// One row uses a port that refuses connections, one uses a name under the reserved .invalid
	// domain that never resolves, and three have the relay's root answer an error status.
	QTest::newRow("twitch, relay refuses") << AuthMode::TwitchOAuth << true << 0;
	QTest::newRow("kick, relay name does not resolve") << AuthMode::KickOAuth << false << 0;
	QTest::newRow("twitch, relay answers 502") << AuthMode::TwitchOAuth << false << 502;
	QTest::newRow("kick, relay answers 503") << AuthMode::KickOAuth << false << 503;
	QTest::newRow("twitch, relay answers 500") << AuthMode::TwitchOAuth << false << 500;
}

void OAuthConnectorTest::endsARelayLoginAtOnceWhenTheRelayCannotBeReached()
{
	QFETCH(AuthMode, mode);
	QFETCH(bool, refusing);
	QFETCH(int, status);

	// The refusing port is bound for every row but becomes the relay address only in the "relay
	// refuses" row.
	RefusingPort refusingPort;
	QVERIFY2(refusingPort.isBound(), qPrintable(refusingPort.errorString()));
	vrx::OAuthEndpoints endpoints = services_->endpoints();
	// With a status, the relay base stays at the fake server and only its root route fails.
	if (status != 0) {
		// As a proxy in front of a relay that is down answers the check at the relay's root.
		services_->server.route("GET", QStringLiteral("/"),
					FakeReply::text(status, "<html><body>Service unavailable</body></html>"));
	} else {
		endpoints.relayBaseUrl =
			refusing ? refusingPort.url() : QUrl(QStringLiteral("https://relay.vrx-test.invalid"));
	}
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	auto connector = makeConnector();
	// Replaces the endpoints set by makeConnector while keeping callback port 0.
	connector->setEndpoints(endpoints);
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	// The login's own time-out stays at its 15 minutes.
	QVERIFY(connector->startLogin(mode, QString(), QString()));
	QVERIFY(connector->isLoginInProgress());
	// The wait is only kLoginDeadlineMs, far below the login's time-out, so a result here must
	// come from the relay check.
	QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoginDeadlineMs);
	const QString error = resultAt(finished, 0).error;
	// The reason sits between the parentheses, and the sentence ends by pointing the user to
	// Manual RTMP.
	QVERIFY2(error.startsWith(QStringLiteral("Could not reach the VRX login relay (")) &&
			 error.endsWith(QStringLiteral("). Twitch and Kick logins need it; choose Manual RTMP and "
						       "enter the stream key instead.")),
		 qPrintable(error));
	if (status != 0) {
		// For the status rows the reason is "HTTP <status>", and the fake server must have
		// received the check at "/".
		QVERIFY2(error.startsWith(QStringLiteral("Could not reach the VRX login relay (HTTP %1).").arg(status)),
			 qPrintable(error));
		QVERIFY(hasRequestTo(services_->server, QStringLiteral("/")));
	}
	// A failed login still reports the mode it was started with.
	QCOMPARE(resultAt(finished, 0).loginMode, int(mode));
	QVERIFY(!connector->isLoginInProgress());
	// Nobody is sent to a page that cannot load.
	QVERIFY(browser.openedUrls().isEmpty());
	// The same error text is logged at Error level behind the "OAuth failed: " prefix.
	QVERIFY(logContains(LogLevel::Error, QStringLiteral("OAuth failed: ") + error));
}

void OAuthConnectorTest::refusesAStartThatCannotBegin_data()
{
	// The mode is an int here so that a value outside the named modes, such as 4, can be passed
	// in.
	QTest::addColumn<int>("mode");
	QTest::addColumn<QString>("clientId");
	QTest::addColumn<QString>("clientSecret");
	QTest::addColumn<QString>("error");

	const QString unsupported = QStringLiteral("Unsupported OAuth login mode.");
	QTest::newRow("manual mode") << 0 << QStringLiteral("id") << QStringLiteral("secret") << unsupported;
	QTest::newRow("unknown mode") << 4 << QStringLiteral("id") << QStringLiteral("secret") << unsupported;
	// A client id of blanks counts as empty, so the check happens after trimming. The same holds
	// for the blank secret in the next row.
	QTest::newRow("youtube without client id")
		<< int(AuthMode::YouTubeOAuth) << QStringLiteral("   ") << QStringLiteral("secret")
		<< QStringLiteral(
			   "OAuth Client ID is empty. Register a Twitch/Google OAuth app and paste its Client ID.");
	QTest::newRow("youtube without client secret")
		<< int(AuthMode::YouTubeOAuth) << QStringLiteral("id") << QStringLiteral("  ")
		<< QStringLiteral(
			   "Google OAuth Client Secret is empty. Paste the Client Secret from the same OAuth client "
			   "before login.");
}

void OAuthConnectorTest::refusesAStartThatCannotBegin()
{
	QFETCH(int, mode);
	QFETCH(QString, clientId);
	QFETCH(QString, clientSecret);
	QFETCH(QString, error);

	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	// A refused start returns false and has already emitted finished, so the count is compared at
	// once without waiting.
	QVERIFY(!connector->startLogin(AuthMode(mode), clientId, clientSecret));
	QCOMPARE(finished.size(), 1);
	QCOMPARE(resultAt(finished, 0).loginMode, mode);
	QCOMPARE(resultAt(finished, 0).error, error);
	QVERIFY(!connector->isLoginInProgress());
	QVERIFY(browser.openedUrls().isEmpty());
	QVERIFY(logContains(LogLevel::Error, QStringLiteral("OAuth failed: ") + error));
}

void OAuthConnectorTest::ignoresAStartWhileALoginRuns()
{
	FakeBrowser browser;
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	QVERIFY(connector->startLogin(AuthMode::TwitchOAuth, QString(), QString()));
	// The second start is refused without emitting finished, so the only result is the first
	// login's.
	QVERIFY(!connector->startLogin(AuthMode::KickOAuth, QString(), QString()));
	QCOMPARE(finished.size(), 0);
	// Only the first login opens a URL.
	QTRY_COMPARE_WITH_TIMEOUT(browser.openedUrls().size(), 1, kLoginDeadlineMs);

	// The first login goes on with its own state and listener.
	QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoginDeadlineMs);
	QVERIFY2(resultAt(finished, 0).error.isEmpty(), qPrintable(resultAt(finished, 0).error));
	QCOMPARE(resultAt(finished, 0).loginMode, int(AuthMode::TwitchOAuth));
}

void OAuthConnectorTest::makesAFreshStateAndVerifierForEachLogin()
{
	FakeBrowser browser;
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);
	// The second start waits for the first login's result, because a start while a login runs is
	// refused.
	for (int login = 1; login <= 2; ++login) {
		QVERIFY(connector->startLogin(AuthMode::KickOAuth, QString(), QString()));
		QTRY_COMPARE_WITH_TIMEOUT(finished.size(), login, kLoginDeadlineMs);
		QVERIFY2(resultAt(finished, login - 1).error.isEmpty(),
			 qPrintable(resultAt(finished, login - 1).error));
	}

	QStringList states;
	QStringList challenges;
	for (const QUrl &url : browser.openedUrls()) {
		states.append(queryItem(url, QStringLiteral("state")));
		challenges.append(queryItem(url, QStringLiteral("code_challenge")));
	}
	QStringList verifiers;
	// The verifiers are read from the JSON bodies of the Kick token requests sent to the relay,
	// one per login.
	for (const FakeRequest &request : services_->server.requests()) {
		if (request.path == QLatin1StringView("/v1/kick/token")) {
			verifiers.append(QJsonDocument::fromJson(request.body)
						 .object()
						 .value(QLatin1StringView("code_verifier"))
						 .toString());
		}
	}
	QCOMPARE(verifiers.size(), 2);
	// URL-safe base64 alphabet with no "=" padding.
	static const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]+$"));
	for (int i = 0; i < 2; ++i) {
		QCOMPARE(states.at(i).size(), 32);
		QCOMPARE(verifiers.at(i).size(), 64);
		// A SHA-256 digest is 32 bytes, and 32 bytes in unpadded base64url take ceil(32*4/3) = 43
		// characters.
		QCOMPARE(challenges.at(i).size(), 43);
		QVERIFY(base64Url.match(states.at(i)).hasMatch());
		QVERIFY(base64Url.match(verifiers.at(i)).hasMatch());
		// PKCE S256: the challenge in the browser URL must be the unpadded base64url SHA-256 of
		// the verifier that is later sent with the token request.
		const QByteArray digest =
			QCryptographicHash::hash(verifiers.at(i).toUtf8(), QCryptographicHash::Sha256);
		QCOMPARE(challenges.at(i).toLatin1(),
			 digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
	}
	// State and verifier must both differ between the two logins.
	QVERIFY(states.at(0) != states.at(1));
	QVERIFY(verifiers.at(0) != verifiers.at(1));
}

void OAuthConnectorTest::endsALoginAtItsTimeOut_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<bool>("browserConsents");
	QTest::addColumn<int>("timeoutMs");

	// A direct login opens the browser before startLogin returns; a relay login only once the relay answered.
	QTest::newRow("waiting for the browser") << AuthMode::YouTubeOAuth << false << 300;
	// The relay row's longer time-out leaves room for the relay check and the browser's redirect,
	// so the time-out strikes while the stalled token reply is awaited.
	QTest::newRow("waiting for the token reply") << AuthMode::TwitchOAuth << true << 5000;
}

void OAuthConnectorTest::endsALoginAtItsTimeOut()
{
	QFETCH(AuthMode, mode);
	QFETCH(bool, browserConsents);
	QFETCH(int, timeoutMs);

	// Only the Twitch row reaches this stalled route. The YouTube row times out before any token
	// request.
	services_->server.route("POST", QStringLiteral("/v1/twitch/token"), FakeReply::stalled());
	FakeBrowser browser(browserConsents ? FakeBrowser::Behaviour::CompleteLogin
					    : FakeBrowser::Behaviour::OnlyRecord);
	auto connector = makeConnector();
	// Overrides the login's time-out for this connector only.
	connector->setLoginTimeoutMs(timeoutMs);
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	QVERIFY(connector->startLogin(mode, QStringLiteral("id"), QStringLiteral("secret")));
	QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoginDeadlineMs);
	QCOMPARE(resultAt(finished, 0).error, QStringLiteral("OAuth login timed out. Start the login again."));
	QCOMPARE(resultAt(finished, 0).loginMode, int(mode));
	QVERIFY(!connector->isLoginInProgress());
	if (browserConsents) {
		// The token request having been sent shows the time-out ended a login that was waiting on
		// the token reply, not one still waiting on the browser.
		QVERIFY(hasRequestTo(services_->server, QStringLiteral("/v1/twitch/token")));
	}

	// The listener is gone with the login.
	RawHttpExchange late(callbackPortOf(browser.openedUrls().first()));
	late.write("GET /callback HTTP/1.1\r\n\r\n");
	QTRY_VERIFY(late.isClosed());
	QVERIFY(late.received().isEmpty());
	QCOMPARE(finished.size(), 1);
}

void OAuthConnectorTest::destroyingTheConnectorEndsTheLoginSilently()
{
	// The stalled Kick token route keeps the login in its token exchange.
	services_->server.route("POST", QStringLiteral("/v1/kick/token"), FakeReply::stalled());
	FakeBrowser browser;
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);
	QVERIFY(connector->startLogin(AuthMode::KickOAuth, QString(), QString()));
	// Waiting until the token request arrives makes sure the destruction happens while that
	// request is in flight.
	QTRY_VERIFY_WITH_TIMEOUT(hasRequestTo(services_->server, QStringLiteral("/v1/kick/token")), kLoginDeadlineMs);
	const quint16 port = callbackPortOf(browser.openedUrls().first());

	connector.reset();
	// Destruction ends the login without emitting finished.
	QCOMPARE(finished.size(), 0);
	RawHttpExchange late(port);
	late.write("GET /callback HTTP/1.1\r\n\r\n");
	QTRY_VERIFY(late.isClosed());
	QVERIFY(late.received().isEmpty());
	// The cancelled request never reaches anyone.
	QTRY_COMPARE(services_->server.openConnections(), 0);
}

QTEST_MAIN(OAuthConnectorTest)
#include "tst_OAuthConnector.moc"
