/*
 * Runs complete logins against the fakes with one reply changed at a time, checking how
 * OAuthConnector reads relay and Google token replies, Twitch and Kick account data and paged
 * YouTube stream lists. Each test edits a fresh FakeOAuthServices and calls login, which runs a
 * connector on port 0 and returns the single result, or an empty one if the start is refused, no
 * result arrives or more than one arrives. sentAnyLookup shows whether any account or stream
 * lookup went out, which lets tests confirm that a rejected token reply stops the login before
 * lookups. streamsNamed builds numbered streams for the paging test.
 */
#include "AuthTestSupport.hpp"

#include <core/OutputTarget.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace vrx::testing;
using vrx::AuthMode;
using vrx::OAuthConnectionResult;
using vrx::OAuthConnector;

namespace {

// Any recorded request whose path starts with one of the three lookup prefixes counts as a lookup.
bool sentAnyLookup(const FakeWebServer &server)
{
	const QList<FakeRequest> requests = server.requests();
	return std::any_of(requests.begin(), requests.end(), [](const FakeRequest &request) {
		return request.path.startsWith(QLatin1StringView("/helix")) ||
		       request.path.startsWith(QLatin1StringView("/public")) ||
		       request.path.startsWith(QLatin1StringView("/youtube"));
	});
}

// streamsNamed(3, "s") gives ids s0, s1 and s2, titles "Stream 0" to "Stream 2" and keys key-0 to
// key-2.
QList<FakeYouTube::Stream> streamsNamed(int count, const QString &prefix)
{
	QList<FakeYouTube::Stream> items;
	for (int i = 0; i < count; ++i) {
		items.append(FakeYouTube::liveStream(prefix + QString::number(i), QStringLiteral("Stream %1").arg(i),
						     QStringLiteral("key-%1").arg(i)));
	}
	return items;
}

} // namespace

class OAuthTokenExchangeTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanup();

	void checksTheRelayTokenReply_data();
	void checksTheRelayTokenReply();
	void needsYouTubesRefreshTokenAndPermission_data();
	void needsYouTubesRefreshTokenAndPermission();
	void sendsTheDirectTokenRequestAsAForm();
	void readsTheTwitchAccount_data();
	void readsTheTwitchAccount();
	void namesTheKickAccount_data();
	void namesTheKickAccount();
	void collectsYouTubeStreamsOverPages_data();
	void collectsYouTubeStreamsOverPages();

private:
	OAuthConnectionResult login(AuthMode mode);

	std::unique_ptr<FakeOAuthServices> services_;
};

void OAuthTokenExchangeTest::init()
{
	services_ = std::make_unique<FakeOAuthServices>();
	QVERIFY2(services_->server.listen(), qPrintable(services_->server.errorString()));
}

void OAuthTokenExchangeTest::cleanup()
{
	services_.reset();
}

// Connector, browser and spy are local, so every call is a separate login with its own listener.
OAuthConnectionResult OAuthTokenExchangeTest::login(AuthMode mode)
{
	FakeBrowser browser;
	OAuthConnector connector;
	connector.setEndpoints(services_->endpoints());
	connector.setCallbackPort(0);
	QSignalSpy finished(&connector, &OAuthConnector::finished);
	// The fake Google client's id and secret are passed for every mode.
	if (!connector.startLogin(mode, services_->google.clientId(), services_->google.clientSecret())) {
		// An empty result has an empty error, so a caller expecting an error fails on the
		// comparison.
		return {};
	}
	if (!QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, kLoginDeadlineMs)) {
		return {};
	}
	// One ending per login, also when a late reply or callback came in meanwhile.
	QTest::qWait(50);
	// A second ending would make this return an empty result, so the caller's comparisons fail.
	return finished.size() == 1 ? resultAt(finished, 0) : OAuthConnectionResult{};
}

void OAuthTokenExchangeTest::checksTheRelayTokenReply_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QString>("member");
	QTest::addColumn<QJsonValue>("value"); // undefined: the member is left out
	QTest::addColumn<QString>("error");

	const QString missingPermission = QStringLiteral(
		"OAuth login did not grant the required permission. Reconnect and approve the requested permission.");
	// Each row either sets one member of the relay's token reply or removes it, and names the
	// error the login must end with.
	QTest::newRow("wrong profile") << AuthMode::TwitchOAuth << QStringLiteral("profile")
				       << QJsonValue(QStringLiteral("other"))
				       << QStringLiteral("VRX OAuth relay returned the wrong application profile.");
	QTest::newRow("no client id") << AuthMode::KickOAuth << QStringLiteral("client_id")
				      << QJsonValue(QJsonValue::Undefined)
				      << QStringLiteral("VRX OAuth relay did not return its public OAuth Client ID.");
	// Replaces the granted scope with one that lacks a permission the provider's login needs.
	QTest::newRow("twitch without its scope") << AuthMode::TwitchOAuth << QStringLiteral("scope")
						  << QJsonValue(QStringLiteral("user:read")) << missingPermission;
	QTest::newRow("kick without one scope")
		<< AuthMode::KickOAuth << QStringLiteral("scope")
		<< QJsonValue(QStringLiteral("user:read channel:read")) << missingPermission;
	QTest::newRow("no access token") << AuthMode::TwitchOAuth << QStringLiteral("access_token")
					 << QJsonValue(QJsonValue::Undefined)
					 << QStringLiteral("OAuth token response did not include an access token.");
}

void OAuthTokenExchangeTest::checksTheRelayTokenReply()
{
	QFETCH(AuthMode, mode);
	QFETCH(QString, member);
	QFETCH(QJsonValue, value);
	QFETCH(QString, error);

	// The relay keeps one token reply per provider, selected by this id.
	const QString providerId = mode == AuthMode::TwitchOAuth ? QStringLiteral("twitch") : QStringLiteral("kick");
	QJsonObject reply = services_->relay.tokenReply(providerId);
	// An undefined value removes the member; any other value overwrites it.
	if (value.isUndefined()) {
		reply.remove(member);
	} else {
		reply.insert(member, value);
	}
	services_->relay.setTokenReply(providerId, reply);

	const OAuthConnectionResult result = login(mode);
	QCOMPARE(result.error, error);
	QCOMPARE(result.loginMode, int(mode));
	QVERIFY(result.streamKey.isEmpty());
	// None of these errors may let a lookup go out, and no stream key is reported.
	QVERIFY(!sentAnyLookup(services_->server));
}

void OAuthTokenExchangeTest::needsYouTubesRefreshTokenAndPermission_data()
{
	QTest::addColumn<bool>("issuesRefreshToken");
	QTest::addColumn<QString>("grantedScope");
	QTest::addColumn<QString>("error");

	QTest::newRow("no refresh token")
		<< false << QString::fromLatin1(FakeGoogleToken::kYouTubeScope)
		<< QStringLiteral("YouTube login did not return an offline refresh token. Revoke "
				  "the VRX OBS grant in your Google Account, then connect again.");
	// A refresh token is issued, but the granted scope lacks the YouTube scope.
	QTest::newRow("youtube permission unticked")
		<< true << QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email")
		<< QStringLiteral(
			   "YouTube login did not grant access to YouTube. Connect again and approve the YouTube "
			   "permission on Google's consent page.");
}

void OAuthTokenExchangeTest::needsYouTubesRefreshTokenAndPermission()
{
	QFETCH(bool, issuesRefreshToken);
	QFETCH(QString, grantedScope);
	QFETCH(QString, error);

	services_->google.setIssuesRefreshToken(issuesRefreshToken);
	services_->google.setGrantedScope(grantedScope);
	const OAuthConnectionResult result = login(AuthMode::YouTubeOAuth);
	QCOMPARE(result.error, error);
	// On either failure the refresh token is not handed back in the result.
	QVERIFY(result.refreshToken.isEmpty());
	QVERIFY(!sentAnyLookup(services_->server));
}

void OAuthTokenExchangeTest::sendsTheDirectTokenRequestAsAForm()
{
	// The first login runs with unchanged replies and must succeed, so its token request can be
	// inspected.
	QVERIFY2(login(AuthMode::YouTubeOAuth).error.isEmpty(), "the login failed");
	FakeRequest tokenRequest;
	// If several /token requests were recorded, the last one is kept.
	for (const FakeRequest &request : services_->server.requests()) {
		if (request.path == QLatin1StringView("/token")) {
			tokenRequest = request;
		}
	}
	QCOMPARE(tokenRequest.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
	QStringList names;
	for (const auto &field : tokenRequest.formFields()) {
		names.append(field.first);
	}
	// The field names must appear in exactly this order.
	QCOMPARE(names, (QStringList{QStringLiteral("grant_type"), QStringLiteral("client_id"),
				     QStringLiteral("client_secret"), QStringLiteral("code"),
				     QStringLiteral("redirect_uri"), QStringLiteral("code_verifier")}));
	// Each value encoded on its own: the code's "/", "+", "&" and "%" and the address's ":" never go raw.
	QVERIFY2(tokenRequest.body.contains("&code=4%2F0google-1%2Bx%26y%25z&"), tokenRequest.body.constData());
	// The redirect URI is percent-encoded too, including its ":" and "/".
	QVERIFY(tokenRequest.body.contains("redirect_uri=http%3A%2F%2Flocalhost%3A"));

	// Every token reply error reaches the user through the same text.
	services_->server.route("POST", QStringLiteral("/token"), FakeReply::json(200, QJsonDocument(QJsonArray())));
	// A JSON array instead of an object ends the login with the generic exchange text followed by
	// the parse reason.
	QCOMPARE(login(AuthMode::YouTubeOAuth).error,
		 QStringLiteral("OAuth token exchange failed. OAuth response was not a JSON object."));
}

void OAuthTokenExchangeTest::readsTheTwitchAccount_data()
{
	QTest::addColumn<QJsonObject>("usersReply");
	QTest::addColumn<QString>("accountName");
	QTest::addColumn<QString>("error");

	// Wraps one user object in the "data" array the way a users lookup reply would.
	const auto users = [](const QJsonObject &user) {
		return QJsonObject{{QStringLiteral("data"), QJsonArray{user}}};
	};
	// An empty display name is kept as an empty account name without an error. A missing display
	// name, in the next row, falls back to the login.
	QTest::newRow("empty display name") << users({{QStringLiteral("id"), QStringLiteral("141981764")},
						      {QStringLiteral("login"), QStringLiteral("vrxtester")},
						      {QStringLiteral("display_name"), QString()}})
					    << QString() << QString();
	QTest::newRow("login without display name") << users({{QStringLiteral("id"), QStringLiteral("141981764")},
							      {QStringLiteral("login"), QStringLiteral("vrxtester")}})
						    << QStringLiteral("vrxtester") << QString();
	// An empty data array and a user without an id both end the login with their own error.
	QTest::newRow("no user") << QJsonObject{{QStringLiteral("data"), QJsonArray()}} << QString()
				 << QStringLiteral("Twitch account lookup returned no user.");
	QTest::newRow("user without id") << users({{QStringLiteral("login"), QStringLiteral("vrxtester")}}) << QString()
					 << QStringLiteral("Twitch account lookup returned no broadcaster id.");
}

void OAuthTokenExchangeTest::readsTheTwitchAccount()
{
	QFETCH(QJsonObject, usersReply);
	QFETCH(QString, accountName);
	QFETCH(QString, error);

	services_->helix.setUsersReply(usersReply);
	const OAuthConnectionResult result = login(AuthMode::TwitchOAuth);
	QCOMPARE(result.error, error);
	QCOMPARE(result.accountName, accountName);
	// A stream key is reported exactly when the row expects no error.
	QCOMPARE(result.streamKey.isEmpty(), !error.isEmpty());
}

void OAuthTokenExchangeTest::namesTheKickAccount_data()
{
	QTest::addColumn<QJsonValue>("account");
	QTest::addColumn<QString>("accountName");

	// The display name is trimmed, the user name is the fallback, and with no account object the
	// name is "Kick".
	QTest::newRow("display name") << QJsonValue(QJsonObject{
						 {QStringLiteral("display_name"), QStringLiteral(" Shown ")},
						 {QStringLiteral("username"), QStringLiteral("user")}})
				      << QStringLiteral("Shown");
	QTest::newRow("user name") << QJsonValue(QJsonObject{{QStringLiteral("username"), QStringLiteral("user")}})
				   << QStringLiteral("user");
	QTest::newRow("no account") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("Kick");
}

void OAuthTokenExchangeTest::namesTheKickAccount()
{
	QFETCH(QJsonValue, account);
	QFETCH(QString, accountName);

	QJsonObject reply = services_->relay.tokenReply(QStringLiteral("kick"));
	if (!account.isUndefined()) {
		reply.insert(QStringLiteral("account"), account);
	}
	services_->relay.setTokenReply(QStringLiteral("kick"), reply);
	// The slug is removed from the channel reply, so the account name can only come from the
	// relay's account object or the "Kick" fallback.
	QJsonObject channels = services_->kick.channelsReply();
	QJsonObject channel = channels.value(QLatin1StringView("data")).toArray().first().toObject();
	channel.remove(QStringLiteral("slug"));
	channels.insert(QStringLiteral("data"), QJsonArray{channel});
	services_->kick.setChannelsReply(channels);

	const OAuthConnectionResult result = login(AuthMode::KickOAuth);
	QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
	QCOMPARE(result.accountName, accountName);
}

void OAuthTokenExchangeTest::collectsYouTubeStreamsOverPages_data()
{
	QTest::addColumn<int>("streams");
	QTest::addColumn<int>("failingPage"); // 0: none
	QTest::addColumn<bool>("endless");
	QTest::addColumn<int>("requests");
	QTest::addColumn<int>("collected");
	QTest::addColumn<QString>("warning");

	// 120 streams come in pages of 50, 50 and 20, so 3 requests. One key repeats, so 119 streams
	// are kept.
	QTest::newRow("three pages with a key seen twice") << 120 << 0 << false << 3 << 119 << QString();
	// Page 2 answers 403, which leaves 2 requests and the 50 streams of page 1, plus a warning
	// built from the reply's message and reason.
	QTest::newRow("second page refused")
		<< 120 << 2 << false << 2 << 50
		<< QStringLiteral(
			   "YouTube stream list could not be loaded. HTTP 403: Forbidden (insufficientPermissions) "
			   "You can still enter a stream key manually.");
	// With endless pages the connector stops after 20 requests, keeps 10 streams and adds a
	// warning instead of an error.
	QTest::newRow("more than twenty pages")
		<< 10 << 0 << true << 20 << 10
		<< QStringLiteral(
			   "Only the first 20 pages of YouTube streams were loaded. You can still select a loaded "
			   "stream or enter a key manually.");
}

void OAuthTokenExchangeTest::collectsYouTubeStreamsOverPages()
{
	QFETCH(int, streams);
	QFETCH(int, failingPage);
	QFETCH(bool, endless);
	QFETCH(int, requests);
	QFETCH(int, collected);
	QFETCH(QString, warning);

	QList<FakeYouTube::Stream> items = streamsNamed(streams, QStringLiteral("s"));
	// Index 110 falls on the third page (indexes 100 to 119) and reuses key-3 from s3. Because the
	// first occurrence is kept, s3 stays at index 3 and the duplicate is dropped.
	if (streams > 100) {
		// The third page repeats a key of the first: the first one stays.
		items[110] = FakeYouTube::liveStream(QStringLiteral("again"), QStringLiteral("Again"),
						     QStringLiteral("key-3"));
	}
	services_->youtube.setLiveStreams(items);
	services_->youtube.setEndlessPages(endless);
	if (failingPage > 0) {
		const QJsonObject reason{{QStringLiteral("reason"), QStringLiteral("insufficientPermissions")}};
		// Only the given page number answers with this 403 error body.
		services_->youtube.setPageReply(
			failingPage,
			FakeReply::json(403,
					QJsonDocument(QJsonObject{
						{QStringLiteral("error"),
						 QJsonObject{{QStringLiteral("message"), QStringLiteral("Forbidden")},
							     {QStringLiteral("errors"), QJsonArray{reason}}}}})));
	}

	const OAuthConnectionResult result = login(AuthMode::YouTubeOAuth);
	// Paging trouble never turns into an error: the login succeeds and keeps its refresh token.
	QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
	QCOMPARE(services_->youtube.liveStreamsRequests(), requests);
	QCOMPARE(result.streams.size(), collected);
	QCOMPARE(result.warning, warning);
	QCOMPARE(result.refreshToken, services_->google.refreshToken());
	// Index 3 holds s3 in every row, which also shows that the duplicate did not displace the
	// first stream with key-3.
	QCOMPARE(result.streams.at(3).id, QStringLiteral("s3"));
}

QTEST_MAIN(OAuthTokenExchangeTest)
#include "tst_OAuthTokenExchange.moc"
