/*
 * Checks the OAuth provider helpers with Qt Test's data-driven slots: each `_data` slot fills a
 * table of named rows, and the paired slot fetches one row at a time and compares the helpers'
 * results with it. The rows cover five areas: provider records and their authorize and token
 * endpoints, direct and relay authorization addresses, checks on the relay's token reply, the
 * choice between a built-in and an own OAuth client, and reading a Kick channel reply. The last
 * area is the provider error text, which is shortened, cut to length and has its secrets redacted.
 * Query strings are decoded the way a web server decodes form fields, so wrong escaping shows up
 * as a changed value.
 */
#include <core/OAuthProvider.hpp>
#include <tests/fixtures/FakeWebServer.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using vrx::AuthMode;
using Fields = QList<QPair<QString, QString>>;

namespace {

// An `AuthMode` value outside the modes the rows otherwise name. The rows expect `oauthProvider`
// to give the empty manual-key record for it, `buildAuthorizeUrl` to still emit the common keys,
// and relay validation to refuse it.
constexpr auto kUnknownMode = AuthMode(7);

// Keeps the keys in query order and keeps repeats, so comparing with an expected list checks both
// the order and that no key is doubled.
QStringList keysOf(const Fields &fields)
{
	QStringList keys;
	for (const auto &field : fields) {
		keys.append(field.first);
	}
	return keys;
}

// Returns the first match only; a missing key and an empty value both give an empty string.
QString valueOf(const Fields &fields, const QString &key)
{
	for (const auto &field : fields) {
		if (field.first == key) {
			return field.second;
		}
	}
	return {};
}

// The query as a web server reads it, where a raw "+" would turn into a blank.
Fields queryFieldsOf(const QUrl &url)
{
	// `FullyEncoded` passes the percent escapes and any raw "+" to the decoder exactly as sent.
	// `toLatin1` loses nothing because a fully encoded query is plain ASCII.
	return vrx::testing::decodeFormFields(url.query(QUrl::FullyEncoded).toLatin1());
}

} // namespace

// Qt Test runs each `_data` slot to build rows before running its paired slot once per row.
class OAuthProviderTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void describesEachProvider_data();
	void describesEachProvider();
	void buildsTheDirectAuthorizationAddress_data();
	void buildsTheDirectAuthorizationAddress();
	void buildsTheRelayAddresses_data();
	void buildsTheRelayAddresses();
	void checksTheRelayTokenReply_data();
	void checksTheRelayTokenReply();
	void resolvesTheOAuthClient_data();
	void resolvesTheOAuthClient();
	void tellsWhetherAClientIsConfigured_data();
	void tellsWhetherAClientIsConfigured();
	void readsTheKickChannel_data();
	void readsTheKickChannel();
	void makesASafeProviderErrorText_data();
	void makesASafeProviderErrorText();
	void cutsLongErrorTexts_data();
	void cutsLongErrorTexts();
};

void OAuthProviderTest::describesEachProvider_data()
{
	QTest::addColumn<AuthMode>("mode");
	// The mode the returned record reports, which differs from the requested mode only for the
	// unknown row: that row expects `ManualRtmp`.
	QTest::addColumn<AuthMode>("recordMode");
	QTest::addColumn<QString>("id");
	QTest::addColumn<QString>("displayName");
	QTest::addColumn<QString>("authorizePath");
	QTest::addColumn<QString>("tokenPath");
	QTest::addColumn<QStringList>("scopes");
	QTest::addColumn<QString>("relayProfile");
	QTest::addColumn<QStringList>("requiredScopes");

	// Kick asks for these three scopes and also requires all three back from the relay, so one
	// list fills both columns.
	const QStringList kickScopes = {QStringLiteral("user:read"), QStringLiteral("channel:read"),
					QStringLiteral("streamkey:read")};
	QTest::newRow("twitch") << AuthMode::TwitchOAuth << AuthMode::TwitchOAuth << QStringLiteral("twitch")
				<< QStringLiteral("Twitch") << QStringLiteral("/oauth2/authorize")
				<< QStringLiteral("/oauth2/token")
				<< QStringList{QStringLiteral("channel:read:stream_key")}
				<< QStringLiteral("ruzerevorov")
				<< QStringList{QStringLiteral("channel:read:stream_key")};
	// YouTube has an empty relay profile and no required scopes, so it logs in directly rather
	// than through the relay.
	QTest::newRow("youtube") << AuthMode::YouTubeOAuth << AuthMode::YouTubeOAuth << QStringLiteral("youtube")
				 << QStringLiteral("YouTube") << QStringLiteral("/o/oauth2/v2/auth")
				 << QStringLiteral("/token")
				 << QStringList{QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl")}
				 << QString() << QStringList();
	QTest::newRow("kick") << AuthMode::KickOAuth << AuthMode::KickOAuth << QStringLiteral("kick")
			      << QStringLiteral("Kick") << QStringLiteral("/oauth/authorize")
			      << QStringLiteral("/oauth/token") << kickScopes << QStringLiteral("ruzerevorov")
			      << kickScopes;
	// Manual key and unknown mode both give an empty record: no id, no names, no endpoints and no
	// scopes.
	QTest::newRow("manual key") << AuthMode::ManualRtmp << AuthMode::ManualRtmp << QString() << QString()
				    << QString() << QString() << QStringList() << QString() << QStringList();
	QTest::newRow("unknown mode") << kUnknownMode << AuthMode::ManualRtmp << QString() << QString() << QString()
				      << QString() << QStringList() << QString() << QStringList();
}

void OAuthProviderTest::describesEachProvider()
{
	QFETCH(AuthMode, mode);
	QFETCH(AuthMode, recordMode);
	QFETCH(QString, id);
	QFETCH(QString, displayName);
	QFETCH(QString, authorizePath);
	QFETCH(QString, tokenPath);
	QFETCH(QStringList, scopes);
	QFETCH(QString, relayProfile);
	QFETCH(QStringList, requiredScopes);

	const vrx::OAuthProvider provider = vrx::oauthProvider(mode);
	QCOMPARE(provider.mode, recordMode);
	QCOMPARE(provider.id, id);
	QCOMPARE(provider.displayName, displayName);
	QCOMPARE(provider.authorizeUrl.path(), authorizePath);
	QCOMPARE(provider.tokenUrl.path(), tokenPath);
	QCOMPARE(provider.scopes, scopes);
	// PKCE is expected for every row, the empty records included.
	QCOMPARE(provider.usesPkce, true);
	QCOMPARE(provider.relayProfile, relayProfile);
	QCOMPARE(provider.requiredScopes, requiredScopes);
	// Relay use follows the relay profile exactly: true for Twitch and Kick, false for the rest.
	QCOMPARE(vrx::usesPublisherRelay(mode), !relayProfile.isEmpty());
	// Provider rows need https endpoints with a host, while empty-id rows need an empty scheme and
	// host. No endpoint may carry a query, because the builders append their own.
	for (const QUrl &endpoint : {provider.authorizeUrl, provider.tokenUrl}) {
		QCOMPARE(endpoint.scheme(), id.isEmpty() ? QString() : QStringLiteral("https"));
		QCOMPARE(endpoint.host().isEmpty(), id.isEmpty());
		QVERIFY(!endpoint.hasQuery());
	}
}

void OAuthProviderTest::buildsTheDirectAuthorizationAddress_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QStringList>("keys");

	// The keys every direct authorization address carries, in the order they must appear.
	const QStringList common = {QStringLiteral("response_type"),
				    QStringLiteral("client_id"),
				    QStringLiteral("redirect_uri"),
				    QStringLiteral("scope"),
				    QStringLiteral("state"),
				    QStringLiteral("code_challenge"),
				    QStringLiteral("code_challenge_method")};
	// YouTube appends `access_type` and `prompt` after the common keys; the checks below expect
	// "offline" and "consent".
	QTest::newRow("youtube asks for offline access")
		<< AuthMode::YouTubeOAuth
		<< common + QStringList{QStringLiteral("access_type"), QStringLiteral("prompt")};
	QTest::newRow("twitch") << AuthMode::TwitchOAuth << common;
	QTest::newRow("kick") << AuthMode::KickOAuth << common;
	// The unknown mode still yields all common keys, with its empty scope list joined into an
	// empty scope value.
	QTest::newRow("unknown mode") << kUnknownMode << common;
}

void OAuthProviderTest::buildsTheDirectAuthorizationAddress()
{
	QFETCH(AuthMode, mode);
	QFETCH(QStringList, keys);

	const vrx::OAuthProvider provider = vrx::oauthProvider(mode);
	// The client id and the state hold "+", "/", "&", "=", "%" and a blank. Getting each back
	// unchanged after form decoding shows each was escaped: a raw "+" would decode to a blank and
	// a raw "&" would split the field.
	const QString clientId = QStringLiteral("id+with/odd&chars");
	const QUrl redirect(QStringLiteral("http://localhost:17371/callback"));
	const QString state = QStringLiteral("st+a/te=1&x%41 y");
	const QString challenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

	const QUrl url = vrx::buildAuthorizeUrl(provider, clientId, redirect, state, challenge);
	QCOMPARE(url.scheme(), provider.authorizeUrl.scheme());
	QCOMPARE(url.host(), provider.authorizeUrl.host());
	QCOMPARE(url.path(), provider.authorizeUrl.path());
	const Fields fields = queryFieldsOf(url);
	QCOMPARE(keysOf(fields), keys);
	QCOMPARE(valueOf(fields, QStringLiteral("response_type")), QStringLiteral("code"));
	QCOMPARE(valueOf(fields, QStringLiteral("client_id")), clientId);
	QCOMPARE(valueOf(fields, QStringLiteral("redirect_uri")), redirect.toString());
	// Scopes are expected joined by single blanks, for example Kick's three become "user:read
	// channel:read streamkey:read".
	QCOMPARE(valueOf(fields, QStringLiteral("scope")), provider.scopes.join(u' '));
	QCOMPARE(valueOf(fields, QStringLiteral("state")), state);
	QCOMPARE(valueOf(fields, QStringLiteral("code_challenge")), challenge);
	QCOMPARE(valueOf(fields, QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
	// Only the YouTube row lists `prompt`, so only it checks the two extra values.
	if (keys.contains(QStringLiteral("prompt"))) {
		QCOMPARE(valueOf(fields, QStringLiteral("access_type")), QStringLiteral("offline"));
		QCOMPARE(valueOf(fields, QStringLiteral("prompt")), QStringLiteral("consent"));
	}
	const QByteArray encoded = url.toEncoded();
	// Blanks must travel as "%20" and never as "+" or raw, since a form decoder reads "+" as a
	// blank and cannot tell it from an escaped plus.
	QVERIFY2(!encoded.contains('+') && !encoded.contains(' '), encoded.constData());
	// Only Kick has more than one scope, so only its row must show an escaped blank between them.
	if (provider.scopes.size() > 1) {
		QVERIFY2(encoded.contains("%20"), encoded.constData());
	}
}

void OAuthProviderTest::buildsTheRelayAddresses_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QString>("authorizePath");
	QTest::addColumn<QString>("tokenPath");

	QTest::newRow("twitch") << AuthMode::TwitchOAuth << QStringLiteral("/v1/twitch/authorize")
				<< QStringLiteral("/v1/twitch/token");
	QTest::newRow("kick") << AuthMode::KickOAuth << QStringLiteral("/v1/kick/authorize")
			      << QStringLiteral("/v1/kick/token");
}

void OAuthProviderTest::buildsTheRelayAddresses()
{
	QFETCH(AuthMode, mode);
	QFETCH(QString, authorizePath);
	QFETCH(QString, tokenPath);

	// The relay base is an https origin with a host and an empty path; both relay addresses are
	// built on it.
	const QUrl base = vrx::relayBaseUrl();
	QCOMPARE(base.scheme(), QStringLiteral("https"));
	QVERIFY(!base.host().isEmpty());
	QVERIFY(base.path().isEmpty());

	const vrx::OAuthProvider provider = vrx::oauthProvider(mode);
	// The state holds "+" and "&" to check that relay addresses escape it as direct addresses do.
	const QString state = QStringLiteral("a+b&c");
	const QUrl authorize = vrx::relayAuthorizeUrl(provider, QUrl(QStringLiteral("http://localhost:17371/callback")),
						      state, QStringLiteral("challenge"));
	QCOMPARE(authorize.host(), base.host());
	QCOMPARE(authorize.path(), authorizePath);
	const Fields fields = queryFieldsOf(authorize);
	// Relay authorization sends the relay profile instead of a client id and sends no scope, with
	// the keys in exactly this order.
	QCOMPARE(keysOf(fields),
		 (QStringList{QStringLiteral("profile"), QStringLiteral("redirect_uri"), QStringLiteral("state"),
			      QStringLiteral("code_challenge"), QStringLiteral("code_challenge_method")}));
	QCOMPARE(valueOf(fields, QStringLiteral("profile")), provider.relayProfile);
	QCOMPARE(valueOf(fields, QStringLiteral("redirect_uri")), QStringLiteral("http://localhost:17371/callback"));
	QCOMPARE(valueOf(fields, QStringLiteral("state")), state);
	// Only the challenge method's value is compared here; the challenge is merely required to be
	// present among the keys.
	QCOMPARE(valueOf(fields, QStringLiteral("code_challenge_method")), QStringLiteral("S256"));

	const QUrl token = vrx::relayTokenUrl(provider);
	QCOMPARE(token.host(), base.host());
	QCOMPARE(token.path(), tokenPath);
	// The token address is the bare endpoint with no query or fragment, so anything posted to it
	// travels in the request body.
	QVERIFY(!token.hasQuery());
	QVERIFY(!token.hasFragment());
}

void OAuthProviderTest::checksTheRelayTokenReply_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<QString>("error");
	QTest::addColumn<QString>("clientId");

	// The messages are compared exactly, so any rewording must be made here too.
	const QString wrongProfile = QStringLiteral("VRX OAuth relay returned the wrong application profile.");
	const QString noClient = QStringLiteral("VRX OAuth relay did not return its public OAuth Client ID.");
	const QString missingScope = QStringLiteral(
		"OAuth login did not grant the required permission. Reconnect and approve the requested permission.");

	// YouTube and the unknown mode are refused before the reply is looked at, even though each
	// reply carries a client id.
	QTest::newRow("youtube has no relay")
		<< AuthMode::YouTubeOAuth << QByteArray(R"({"profile":"","client_id":"x","scope":""})")
		<< QStringLiteral("This login provider is not configured for the VRX publisher relay.") << QString();
	QTest::newRow("unknown mode has no relay")
		<< kUnknownMode << QByteArray(R"({"profile":"ruzerevorov","client_id":"x"})")
		<< QStringLiteral("This login provider is not configured for the VRX publisher relay.") << QString();
	// The profile must equal the provider's relay profile exactly, in its case too. A non-string
	// profile fails the same way, and since that row has no scope, the profile check comes before
	// the scope check.
	QTest::newRow("profile with capital letter")
		<< AuthMode::TwitchOAuth
		<< QByteArray(R"({"profile":"Ruzerevorov","client_id":"x","scope":["channel:read:stream_key"]})")
		<< wrongProfile << QString();
	QTest::newRow("profile not a string")
		<< AuthMode::TwitchOAuth << QByteArray(R"({"profile":1,"client_id":"x"})") << wrongProfile << QString();
	// The client id is trimmed before its emptiness check, so a blank id counts as missing.
	QTest::newRow("blank client id")
		<< AuthMode::TwitchOAuth
		<< QByteArray(R"({"profile":"ruzerevorov","client_id":"  ","scope":"channel:read:stream_key"})")
		<< noClient << QString();
	// The scope may be one string of blank-separated names or an array. Every required scope must
	// be present, extra ones are allowed, and order and repeated blanks do not matter. Here
	// "streamkey:read" is absent.
	QTest::newRow("kick scope string lacks one")
		<< AuthMode::KickOAuth
		<< QByteArray(R"({"profile":"ruzerevorov","client_id":"k","scope":"user:read channel:read"})")
		<< missingScope << QString();
	// On success the client id comes back trimmed, " kick-app " becoming "kick-app"; the extra
	// "chat:write" scope is accepted.
	QTest::newRow("kick scope array with an extra one")
		<< AuthMode::KickOAuth
		<< QByteArray(R"({"profile":"ruzerevorov","client_id":" kick-app ",)"
			      R"("scope":["user:read","channel:read","streamkey:read","chat:write"]})")
		<< QString() << QStringLiteral("kick-app");
	QTest::newRow("kick scope string reordered with double blank")
		<< AuthMode::KickOAuth
		<< QByteArray(R"({"profile":"ruzerevorov","client_id":"k",)"
			      R"("scope":"streamkey:read  user:read channel:read"})")
		<< QString() << QStringLiteral("k");
	// Scope names are compared case-sensitively, while array entries are trimmed first, as the
	// padded Twitch row shows. A scope of another JSON type counts as missing.
	QTest::newRow("scope compared case-sensitively")
		<< AuthMode::TwitchOAuth
		<< QByteArray(R"({"profile":"ruzerevorov","client_id":"t","scope":["Channel:Read:Stream_Key"]})")
		<< missingScope << QString();
	QTest::newRow("scope of another type")
		<< AuthMode::TwitchOAuth << QByteArray(R"({"profile":"ruzerevorov","client_id":"t","scope":5})")
		<< missingScope << QString();
	QTest::newRow("twitch array with padded entry")
		<< AuthMode::TwitchOAuth
		<< QByteArray(R"({"profile":"ruzerevorov","client_id":"t","scope":[" channel:read:stream_key "]})")
		<< QString() << QStringLiteral("t");
}

void OAuthProviderTest::checksTheRelayTokenReply()
{
	QFETCH(AuthMode, mode);
	QFETCH(QByteArray, reply);
	QFETCH(QString, error);
	QFETCH(QString, clientId);

	// Starting from "stale" shows the out value is always overwritten: with the trimmed id on
	// success and with an empty string on every error.
	QString received = QStringLiteral("stale");
	QCOMPARE(vrx::validateRelayTokenResponse(vrx::oauthProvider(mode), QJsonDocument::fromJson(reply).object(),
						 &received),
		 error);
	QCOMPARE(received, clientId);
	// A null out pointer is accepted and must give the same message.
	QCOMPARE(vrx::validateRelayTokenResponse(vrx::oauthProvider(mode), QJsonDocument::fromJson(reply).object(),
						 nullptr),
		 error);
}

void OAuthProviderTest::resolvesTheOAuthClient_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QString>("clientId");
	QTest::addColumn<QString>("clientSecret");
	QTest::addColumn<bool>("expectBuiltIn");
	QTest::addColumn<QString>("expectedId");
	QTest::addColumn<QString>("expectedSecret");

	// The built-in client is used only when both the trimmed id and the trimmed secret are empty;
	// a blank secret counts as empty.
	QTest::newRow("youtube with nothing of its own")
		<< AuthMode::YouTubeOAuth << QString() << QStringLiteral("  ") << true << QString() << QString();
	// An own id without a secret is returned as given, trimmed, and is not filled in from the
	// built-in client.
	QTest::newRow("youtube id without secret is not completed")
		<< AuthMode::YouTubeOAuth << QStringLiteral(" own-id ") << QString() << false
		<< QStringLiteral("own-id") << QString();
	QTest::newRow("youtube own pair wins")
		<< AuthMode::YouTubeOAuth << QStringLiteral("own-id") << QStringLiteral(" own-secret") << false
		<< QStringLiteral("own-id") << QStringLiteral("own-secret");
	// Twitch and Kick have no built-in client, so they just pass the trimmed own values through, a
	// lone secret included.
	QTest::newRow("twitch with nothing")
		<< AuthMode::TwitchOAuth << QString() << QString() << false << QString() << QString();
	QTest::newRow("kick secret only")
		<< AuthMode::KickOAuth << QString() << QStringLiteral("s") << false << QString() << QStringLiteral("s");
}

void OAuthProviderTest::resolvesTheOAuthClient()
{
	QFETCH(AuthMode, mode);
	QFETCH(QString, clientId);
	QFETCH(QString, clientSecret);
	QFETCH(bool, expectBuiltIn);
	QFETCH(QString, expectedId);
	QFETCH(QString, expectedSecret);

	const vrx::OAuthClient builtIn = vrx::builtInOAuthClient(mode);
	// Only YouTube has a built-in client, and that client is complete.
	QCOMPARE(builtIn.isComplete(), mode == AuthMode::YouTubeOAuth);
	QCOMPARE(builtIn.hasAny(), mode == AuthMode::YouTubeOAuth);
	QCOMPARE(vrx::hasBuiltInOAuthClient(mode), mode == AuthMode::YouTubeOAuth);
	if (builtIn.hasAny()) {
		// The built-in id must carry no surrounding blanks and end with the Google client suffix.
		QCOMPARE(builtIn.clientId, builtIn.clientId.trimmed());
		QVERIFY(builtIn.clientId.endsWith(QStringLiteral(".apps.googleusercontent.com")));
	}

	const vrx::OAuthClient effective = vrx::effectiveOAuthClient(mode, clientId, clientSecret);
	// Rows that expect the built-in client compare against whatever `builtInOAuthClient` holds
	// rather than a fixed text.
	QCOMPARE(effective.clientId, expectBuiltIn ? builtIn.clientId : expectedId);
	QCOMPARE(effective.clientSecret, expectBuiltIn ? builtIn.clientSecret : expectedSecret);
}

void OAuthProviderTest::tellsWhetherAClientIsConfigured_data()
{
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QString>("clientId");
	QTest::addColumn<QString>("clientSecret");
	QTest::addColumn<QString>("secretRef");
	QTest::addColumn<bool>("configured");

	// YouTube with nothing stored counts as configured through its built-in client.
	QTest::newRow("youtube with nothing stored uses the built-in client")
		<< AuthMode::YouTubeOAuth << QString() << QString() << QString() << true;
	QTest::newRow("kick with nothing stored")
		<< AuthMode::KickOAuth << QString() << QString() << QString() << false;
	// An id plus either a secret or a stored secret reference counts as configured. The reference
	// text is only required to be non-blank here.
	QTest::newRow("id and stored secret") << AuthMode::KickOAuth << QStringLiteral("id") << QString()
					      << QStringLiteral("VRX Ruzerevorov/oauth-client-secret/t1") << true;
	QTest::newRow("id and secret") << AuthMode::TwitchOAuth << QStringLiteral("id") << QStringLiteral("s")
				       << QString() << true;
	// Half a pair never falls back to the built-in client, even for YouTube, so these two rows are
	// not configured.
	QTest::newRow("youtube secret only does not fall back")
		<< AuthMode::YouTubeOAuth << QString() << QStringLiteral("s") << QString() << false;
	QTest::newRow("youtube id only does not fall back")
		<< AuthMode::YouTubeOAuth << QStringLiteral("id") << QStringLiteral(" ") << QString() << false;
	// Id, secret and reference are all trimmed first, so whitespace-only values count as empty.
	QTest::newRow("blank texts count as empty")
		<< AuthMode::KickOAuth << QStringLiteral(" ") << QStringLiteral("\t") << QStringLiteral(" ") << false;
}

void OAuthProviderTest::tellsWhetherAClientIsConfigured()
{
	QFETCH(AuthMode, mode);
	QFETCH(QString, clientId);
	QFETCH(QString, clientSecret);
	QFETCH(QString, secretRef);
	QFETCH(bool, configured);

	QCOMPARE(vrx::isOAuthClientConfigured(mode, clientId, clientSecret, secretRef), configured);
}

void OAuthProviderTest::readsTheKickChannel_data()
{
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<QString>("slug");
	QTest::addColumn<QString>("serverUrl");
	QTest::addColumn<QString>("streamKey");
	QTest::addColumn<QString>("error");

	const QString noChannel = QStringLiteral("Kick account lookup returned no channel.");
	const QString noStream = QStringLiteral("Kick did not return this channel's stream configuration.");
	const QString badServer = QStringLiteral("Kick returned an invalid streaming server URL.");
	const QString noKey =
		QStringLiteral("Kick did not return a stream key. Reconnect and approve the stream-key permission.");

	// Only the first entry of "data" is read, and its slug, server URL and key are all trimmed.
	QTest::newRow("complete channel, later ones ignored")
		<< QByteArray(R"({"data":[{"slug":" chan ","stream":{"url":" rtmps://ingest.example.invalid/app ",)"
			      R"("key":" sk_1 "}},{"slug":"other"}]})")
		<< QStringLiteral("chan") << QStringLiteral("rtmps://ingest.example.invalid/app")
		<< QStringLiteral("sk_1") << QString();
	// The rtmp or rtmps scheme is matched case-insensitively, and the URL is returned as written
	// without lowering its case.
	QTest::newRow("rtmp scheme in capitals")
		<< QByteArray(R"({"data":[{"slug":"c","stream":{"url":"RTMP://h.example.invalid/live","key":"k"}}]})")
		<< QStringLiteral("c") << QStringLiteral("RTMP://h.example.invalid/live") << QStringLiteral("k")
		<< QString();
	// A missing or empty "data", or a first entry that is not an object, gives the no-channel
	// error with every field empty. A later valid entry is not searched for.
	QTest::newRow("no data") << QByteArray(R"({"message":"ok"})") << QString() << QString() << QString()
				 << noChannel;
	QTest::newRow("empty data") << QByteArray(R"({"data":[]})") << QString() << QString() << QString() << noChannel;
	QTest::newRow("first entry not an object")
		<< QByteArray(R"({"data":["chan",{"slug":"c"}]})") << QString() << QString() << QString() << noChannel;
	// The slug is still returned when the stream object is missing or empty.
	QTest::newRow("stream missing keeps the slug") << QByteArray(R"({"data":[{"slug":"c"}]})")
						       << QStringLiteral("c") << QString() << QString() << noStream;
	QTest::newRow("empty stream object") << QByteArray(R"({"data":[{"slug":"c","stream":{}}]})")
					     << QStringLiteral("c") << QString() << QString() << noStream;
	// A scheme other than rtmp or rtmps, or an empty host, gives the bad-server error and clears
	// both the server and the key, even when a key was sent.
	QTest::newRow("https server clears server and key")
		<< QByteArray(R"({"data":[{"slug":"c","stream":{"url":"https://h.example.invalid/","key":"k"}}]})")
		<< QStringLiteral("c") << QString() << QString() << badServer;
	QTest::newRow("server without host")
		<< QByteArray(R"({"data":[{"slug":"c","stream":{"url":"rtmps:///app","key":"k"}}]})")
		<< QStringLiteral("c") << QString() << QString() << badServer;
	// A key that is blank after trimming gives the missing-key error and also clears an otherwise
	// valid server.
	QTest::newRow("valid server without key")
		<< QByteArray(R"({"data":[{"slug":"c","stream":{"url":"rtmps://h.example.invalid/app","key":" "}}]})")
		<< QStringLiteral("c") << QString() << QString() << noKey;
}

void OAuthProviderTest::readsTheKickChannel()
{
	QFETCH(QByteArray, reply);
	QFETCH(QString, slug);
	QFETCH(QString, serverUrl);
	QFETCH(QString, streamKey);
	QFETCH(QString, error);

	const vrx::KickChannelResult channel = vrx::parseKickChannel(QJsonDocument::fromJson(reply).object());
	QCOMPARE(channel.slug, slug);
	QCOMPARE(channel.serverUrl, serverUrl);
	QCOMPARE(channel.streamKey, streamKey);
	QCOMPARE(channel.error, error);
}

void OAuthProviderTest::makesASafeProviderErrorText_data()
{
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QString>("text");

	// A Google-style error object gives its message followed by the first reason in parentheses,
	// or the reason alone when there is no message.
	QTest::newRow("google error object with reason")
		<< QByteArray(R"({"error":{"code":403,"message":"Bad","errors":[{"reason":"quotaExceeded"}]}})")
		<< QStringLiteral("Bad (quotaExceeded)");
	QTest::newRow("reason alone") << QByteArray(R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})")
				      << QStringLiteral("rateLimitExceeded");
	// "error" and "error_description" are joined by ": ", shown once when equal, and a non-string
	// "error" is skipped. A top-level "message" is used next, and JSON with none of these members
	// is shown raw.
	QTest::newRow("error and description")
		<< QByteArray(R"({"error":"invalid_grant","error_description":"Token expired"})")
		<< QStringLiteral("invalid_grant: Token expired");
	QTest::newRow("same error and description once")
		<< QByteArray(R"({"error":"Token expired","error_description":"Token expired"})")
		<< QStringLiteral("Token expired");
	QTest::newRow("description alone")
		<< QByteArray(R"({"error":7,"error_description":"Nope"})") << QStringLiteral("Nope");
	QTest::newRow("top-level message") << QByteArray(R"({"status":401,"message":"invalid access token"})")
					   << QStringLiteral("invalid access token");
	QTest::newRow("json without known members is shown raw")
		<< QByteArray(R"({"status":500})") << QStringLiteral(R"({"status":500})");
	// Runs of line breaks, tabs and other control characters shrink to one blank. When nothing is
	// left, the fixed fallback text is returned.
	QTest::newRow("line break and tab become one blank")
		<< QByteArray("Service\n\tunavailable") << QStringLiteral("Service unavailable");
	QTest::newRow("empty body") << QByteArray() << QStringLiteral("Provider rejected the request.");
	QTest::newRow("only control characters")
		<< QByteArray("\r\n\x01\x7f") << QStringLiteral("Provider rejected the request.");
	// Values of access_token, refresh_token, client_secret, stream_key and code are replaced
	// wherever they appear, in raw text, in JSON and in extracted messages. The key keeps the case
	// it was written in, and its separator with any quotes or blanks around it becomes
	// "=[redacted]".
	QTest::newRow("form refresh token")
		<< QByteArray("refresh_token=abc&x=1") << QStringLiteral("refresh_token=[redacted]&x=1");
	QTest::newRow("json access token member") << QByteArray(R"(["x",{"access_token":"ya29.abc"}])")
						  << QStringLiteral(R"(["x",{"access_token=[redacted]"}])");
	QTest::newRow("json member with blanks") << QByteArray(R"({"error":"bad {\"client_secret\" : \"GOC-1\"}"})")
						 << QStringLiteral(R"(bad {"client_secret=[redacted]"})");
	QTest::newRow("key as written, any case")
		<< QByteArray("Stream_Key: live_123 rejected") << QStringLiteral("Stream_Key=[redacted] rejected");
	// A key also matches at the end of a longer name, so "error_code" is redacted as well as
	// "code".
	QTest::newRow("code inside another key name")
		<< QByteArray("error_code=7, code=4/0AX") << QStringLiteral("error_code=[redacted], code=[redacted]");
	QTest::newRow("every secret key in one message")
		<< QByteArray(R"({"message":"access_token=a refresh_token=b client_secret=c stream_key=d code=e"})")
		<< QStringLiteral("access_token=[redacted] refresh_token=[redacted] client_secret=[redacted] "
				  "stream_key=[redacted] code=[redacted]");
	// For a quoted value after a plain separator, the expected text keeps the quote that closed
	// the value.
	QTest::newRow("quoted value after a plain separator")
		<< QByteArray(R"(access_token: "ya29.secret")") << QStringLiteral(R"(access_token=[redacted]")");
	QTest::newRow("single-quoted member")
		<< QByteArray(R"({'refresh_token': '1//secret'})") << QStringLiteral(R"({'refresh_token=[redacted]})");
	// An escaped member inside a raw JSON string is matched too, with its escaped quotes treated
	// as the member's quotes.
	QTest::newRow("escaped member in raw json") << QByteArray(R"({"detail":"{\"refresh_token\":\"1//secret\"}"})")
						    << QStringLiteral(R"({"detail":"{\"refresh_token=[redacted]"}"})");
}

void OAuthProviderTest::makesASafeProviderErrorText()
{
	QFETCH(QByteArray, body);
	QFETCH(QString, text);

	QCOMPARE(vrx::providerErrorText(body), text);
}

void OAuthProviderTest::cutsLongErrorTexts_data()
{
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QString>("text");

	// Plain text is cut to its first 500 characters, so the 20004-byte body drops its tail.
	const QByteArray plain = QByteArray(20000, 'x') + "tail";
	QTest::newRow("long plain text") << plain << QString::fromLatin1(plain.left(500));
	// Valid JSON, but only its first 16384 bytes are read, which do not parse.
	const QByteArray longJson = R"({"error":"short","pad":")" + QByteArray(20000, 'p') + R"("})";
	QTest::newRow("json past the read limit is shown raw") << longJson << QString::fromLatin1(longJson.left(500));
	// With 16000 bytes of padding the whole body fits within the 16384-byte read limit, so it
	// parses and the "error" member "short" wins.
	const QByteArray shortJson = R"({"error":"short","pad":")" + QByteArray(16000, 'p') + R"("})";
	QTest::newRow("json within the read limit") << shortJson << QStringLiteral("short");
	// A character outside the basic plane straddling the cut is dropped whole.
	const QByteArray straddling = QByteArray(499, 'a') + "\xF0\x9F\x98\x80" + "b";
	// 499 letters plus a character that takes two UTF-16 units would make 501, so the character is
	// dropped and 499 remain.
	QTest::newRow("no half character at the cut") << straddling << QString::fromLatin1(straddling.left(499));
	const QByteArray fitting = QByteArray(498, 'a') + "\xF0\x9F\x98\x80" + "b";
	// 498 letters plus the two-unit character make exactly 500, so it stays. `left(502)` covers
	// its four UTF-8 bytes and leaves out the final "b".
	QTest::newRow("whole character at the cut") << fitting << QString::fromUtf8(fitting.left(502));
	// The secret is redacted before the cut, so no part of it survives and the marker counts towards the 500.
	const QByteArray secretAtCut = QByteArray(480, 'a') + " access_token=" + QByteArray(100, 's');
	// 480 letters plus " access_token=[redacted]" make 504 characters, so the cut at 500 drops the
	// marker's last four characters "ted]".
	QTest::newRow("redacted before the cut")
		<< secretAtCut << QString::fromLatin1((QByteArray(480, 'a') + " access_token=[redacted]").left(500));
}

void OAuthProviderTest::cutsLongErrorTexts()
{
	QFETCH(QByteArray, body);
	QFETCH(QString, text);

	const QString result = vrx::providerErrorText(body);
	QCOMPARE(result, text);
	// The 500-character bound is asserted on its own so that it also holds for any row added
	// later.
	QVERIFY(result.size() <= 500);
}

QTEST_GUILESS_MAIN(OAuthProviderTest)
#include "tst_OAuthProvider.moc"
