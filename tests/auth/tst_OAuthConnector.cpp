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
	void init();
	void cleanup();

	void completesALoginForEachProvider_data();
	void completesALoginForEachProvider();
	void refusesAStartThatCannotBegin_data();
	void refusesAStartThatCannotBegin();
	void ignoresAStartWhileALoginRuns();
	void makesAFreshStateAndVerifierForEachLogin();
	void endsALoginAtItsTimeOut_data();
	void endsALoginAtItsTimeOut();
	void destroyingTheConnectorEndsTheLoginSilently();

private:
	std::unique_ptr<OAuthConnector> makeConnector();

	std::unique_ptr<FakeOAuthServices> services_;
};

void OAuthConnectorTest::init()
{
	clearCapturedLog();
	services_ = std::make_unique<FakeOAuthServices>();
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
	services_->youtube.setLiveStreams(
		{FakeYouTube::liveStream(QStringLiteral("s1"), QStringLiteral("One"), streamNames.value(0)),
		 FakeYouTube::liveStream(QStringLiteral("s2"), QStringLiteral("Two"), streamNames.value(1))});
	FakeBrowser browser;
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	QVERIFY(connector->startLogin(int(mode), QStringLiteral(" client-1.apps.googleusercontent.com "), secret));
	QVERIFY(connector->isLoginInProgress());
	QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoginDeadlineMs);

	const OAuthConnectionResult result = resultAt(finished, 0);
	QVERIFY2(result.error.isEmpty(), qPrintable(result.error + u' ' + browser.failure()));
	QCOMPARE(result.loginMode, int(mode));
	QCOMPARE(result.accountName, accountName);
	QCOMPARE(result.server, server);
	QCOMPARE(result.streamKey, streamKey);
	QCOMPARE(result.refreshToken, hasRefreshToken ? services_->google.refreshToken() : QString());
	QStringList names;
	for (const vrx::YouTubeStream &stream : result.streams) {
		names.append(stream.streamName);
	}
	QCOMPARE(names, streamNames);
	QVERIFY(result.warning.isEmpty());
	QVERIFY(!connector->isLoginInProgress());
	QVERIFY(browser.callback());
	QTRY_VERIFY(browser.callback()->isClosed());
	QCOMPARE(browser.callback()->body(),
		 QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>VRX Login</title><body>VRX received the "
				"login. You can close this tab and return to OBS.</body>"));

	// Secrets stay out of the log.
	const QStringList secrets = {services_->relay.accessToken(), services_->google.accessToken(),
				     services_->google.refreshToken(), secret.trimmed(), streamKey};
	for (const LogLine &line : capturedLog()) {
		for (const QString &value : secrets) {
			QVERIFY2(value.isEmpty() || !line.message.contains(value), qPrintable(line.message));
		}
	}
	QVERIFY(logContains(LogLevel::Info,
			    QStringLiteral("OAuth callback accepted: mode=%1").arg(vrx::authModeToString(mode))));
}

void OAuthConnectorTest::refusesAStartThatCannotBegin_data()
{
	QTest::addColumn<int>("mode");
	QTest::addColumn<QString>("clientId");
	QTest::addColumn<QString>("clientSecret");
	QTest::addColumn<QString>("error");

	const QString unsupported = QStringLiteral("Unsupported OAuth login mode.");
	QTest::newRow("manual mode") << 0 << QStringLiteral("id") << QStringLiteral("secret") << unsupported;
	QTest::newRow("unknown mode") << 4 << QStringLiteral("id") << QStringLiteral("secret") << unsupported;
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

	QVERIFY(!connector->startLogin(mode, clientId, clientSecret));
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

	QVERIFY(connector->startLogin(int(AuthMode::TwitchOAuth), QString(), QString()));
	QVERIFY(!connector->startLogin(int(AuthMode::KickOAuth), QString(), QString()));
	QCOMPARE(finished.size(), 0);
	QCOMPARE(browser.openedUrls().size(), 1);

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
	for (int login = 1; login <= 2; ++login) {
		QVERIFY(connector->startLogin(int(AuthMode::KickOAuth), QString(), QString()));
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
	for (const FakeRequest &request : services_->server.requests()) {
		if (request.path == QLatin1StringView("/v1/kick/token")) {
			verifiers.append(QJsonDocument::fromJson(request.body)
						 .object()
						 .value(QLatin1StringView("code_verifier"))
						 .toString());
		}
	}
	QCOMPARE(verifiers.size(), 2);
	static const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]+$"));
	for (int i = 0; i < 2; ++i) {
		QCOMPARE(states.at(i).size(), 32);
		QCOMPARE(verifiers.at(i).size(), 64);
		QCOMPARE(challenges.at(i).size(), 43);
		QVERIFY(base64Url.match(states.at(i)).hasMatch());
		QVERIFY(base64Url.match(verifiers.at(i)).hasMatch());
		const QByteArray digest =
			QCryptographicHash::hash(verifiers.at(i).toUtf8(), QCryptographicHash::Sha256);
		QCOMPARE(challenges.at(i).toLatin1(),
			 digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
	}
	QVERIFY(states.at(0) != states.at(1));
	QVERIFY(verifiers.at(0) != verifiers.at(1));
}

void OAuthConnectorTest::endsALoginAtItsTimeOut_data()
{
	QTest::addColumn<bool>("browserConsents");
	QTest::newRow("waiting for the browser") << false;
	QTest::newRow("waiting for the token reply") << true;
}

void OAuthConnectorTest::endsALoginAtItsTimeOut()
{
	QFETCH(bool, browserConsents);

	services_->server.route("POST", QStringLiteral("/v1/twitch/token"), FakeReply::stalled());
	FakeBrowser browser(browserConsents ? FakeBrowser::Behaviour::CompleteLogin
					    : FakeBrowser::Behaviour::OnlyRecord);
	auto connector = makeConnector();
	connector->setLoginTimeoutMs(browserConsents ? 3000 : 300);
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);

	QVERIFY(connector->startLogin(int(AuthMode::TwitchOAuth), QString(), QString()));
	QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoginDeadlineMs);
	QCOMPARE(resultAt(finished, 0).error, QStringLiteral("OAuth login timed out. Start the login again."));
	QCOMPARE(resultAt(finished, 0).loginMode, int(AuthMode::TwitchOAuth));
	QVERIFY(!connector->isLoginInProgress());
	if (browserConsents) {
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
	services_->server.route("POST", QStringLiteral("/v1/kick/token"), FakeReply::stalled());
	FakeBrowser browser;
	auto connector = makeConnector();
	QSignalSpy finished(connector.get(), &OAuthConnector::finished);
	QVERIFY(connector->startLogin(int(AuthMode::KickOAuth), QString(), QString()));
	QTRY_VERIFY_WITH_TIMEOUT(hasRequestTo(services_->server, QStringLiteral("/v1/kick/token")), kLoginDeadlineMs);
	const quint16 port = callbackPortOf(browser.openedUrls().first());

	connector.reset();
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
