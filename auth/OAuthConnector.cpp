#include "OAuthConnector.hpp"

#include "Pkce.hpp"

#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>
#include <core/OutputTarget.hpp>

#include <QDesktopServices>
#include <QTcpServer>
#include <QTimer>

namespace vrx {

namespace {

constexpr int kStateBytes = 24;    // 32 characters
constexpr int kVerifierBytes = 48; // 64 characters
// A name that does not resolve or a refused connection fail at once; this bounds a relay that drops packets.
constexpr qint32 kRelayCheckTimeoutMs = 10000;
constexpr qint64 kRelayCheckMaxBytes = 65536;

QUrl callbackUrl(quint16 port)
{
	return QUrl(QStringLiteral("http://localhost:%1/callback").arg(port));
}

} // namespace

OAuthConnector::OAuthConnector(QObject *parent)
	: QObject(parent),
	  httpClient_(new HttpClient(this)),
	  loginTimer_(new QTimer(this))
{
	qRegisterMetaType<OAuthConnectionResult>();
	loginTimer_->setSingleShot(true);
	connect(loginTimer_, &QTimer::timeout, this, &OAuthConnector::onLoginTimeout);
}

OAuthConnector::~OAuthConnector()
{
	resetLogin();
}

bool OAuthConnector::startLogin(AuthMode mode, const QString &clientId, const QString &clientSecret)
{
	if (loginInProgress_) {
		return false;
	}
	loginMode_ = mode;
	if (mode != AuthMode::TwitchOAuth && mode != AuthMode::YouTubeOAuth && mode != AuthMode::KickOAuth) {
		fail(QStringLiteral("Unsupported OAuth login mode."));
		return false;
	}
	const bool relay = usesPublisherRelay(mode);
	if (!relay && clientId.trimmed().isEmpty()) {
		fail(QStringLiteral(
			"OAuth Client ID is empty. Register a Twitch/Google OAuth app and paste its Client ID."));
		return false;
	}
	if (mode == AuthMode::YouTubeOAuth && clientSecret.trimmed().isEmpty()) {
		fail(QStringLiteral("Google OAuth Client Secret is empty. Paste the Client Secret from the same OAuth "
				    "client before login."));
		return false;
	}
	clientId_ = relay ? QString() : clientId.trimmed();
	clientSecret_ = relay ? QString() : clientSecret;
	refreshToken_.clear();
	callbackAccepted_ = false;
	state_ = randomBase64Url(kStateBytes);
	codeVerifier_ = randomBase64Url(kVerifierBytes);

	QString listenError;
	if (!listenForCallback(&listenError)) {
		const QString message = QStringLiteral("Could not listen on %1: %2")
						.arg(callbackUrl(callbackPort_).toString(), listenError);
		resetLogin();
		fail(message);
		return false;
	}
	redirectUri_ = callbackUrl(callbackServers_.first()->serverPort());
	logInfo(QStringLiteral("OAuth begin: mode=%1 redirect=%2")
			.arg(authModeToString(mode), redirectUri_.toString()));
	++loginSerial_;
	loginInProgress_ = true;
	loginTimer_->start(loginTimeoutMs_);

	const QString challenge = pkceCodeChallenge(codeVerifier_);
	OAuthProvider provider = oauthProvider(mode);
	if (relay) {
		checkRelayReachable(
			relayAuthorizeUrl(provider, redirectUri_, state_, challenge, endpoints_.relayBaseUrl));
		return true;
	}
	provider.authorizeUrl = endpoints_.googleAuthorizeUrl;
	return openAuthorizationPage(buildAuthorizeUrl(provider, clientId_, redirectUri_, state_, challenge));
}

// The browser would show the relay's absence only in its own tab, while the dialog waited for the login's
// time-out. A relay that does not answer here cannot take the token request either.
void OAuthConnector::checkRelayReachable(const QUrl &authorizeUrl)
{
	HttpRequest request;
	request.url = endpoints_.relayBaseUrl;
	request.timeoutMs = kRelayCheckTimeoutMs;
	request.maxResponseBytes = kRelayCheckMaxBytes;
	httpClient_->send(request, [this, authorizeUrl](const HttpResponse &response) {
		// Any other status line, even with an error or an oversized page, came from the relay itself. A server
		// error is what a proxy or load balancer in front of a relay that is down answers, and the relay's
		// pages would be that error too.
		const bool serverError = response.status >= 500 && response.status <= 599;
		if (response.status == 0 || serverError) {
			const QString reason =
				serverError ? QStringLiteral("HTTP %1").arg(response.status) : response.error;
			fail(QStringLiteral("Could not reach the VRX login relay (%1). Twitch and Kick logins need it; "
					    "choose Manual RTMP and enter the stream key instead.")
				     .arg(reason));
			return;
		}
		openAuthorizationPage(authorizeUrl);
	});
}

bool OAuthConnector::openAuthorizationPage(const QUrl &authorizeUrl)
{
	if (!QDesktopServices::openUrl(authorizeUrl)) {
		resetLogin();
		fail(QStringLiteral("Could not open the system browser for OAuth login."));
		return false;
	}
	return true;
}

bool OAuthConnector::isLoginInProgress() const
{
	return loginInProgress_;
}

void OAuthConnector::setEndpoints(const OAuthEndpoints &endpoints)
{
	endpoints_ = endpoints;
}

void OAuthConnector::setCallbackPort(quint16 port)
{
	callbackPort_ = port;
}

void OAuthConnector::setLoginTimeoutMs(int timeoutMs)
{
	loginTimeoutMs_ = timeoutMs;
}

void OAuthConnector::fail(const QString &message)
{
	logError(QStringLiteral("OAuth failed: %1").arg(message));
	OAuthConnectionResult result;
	result.loginMode = int(loginMode_);
	result.error = message;
	finishLogin(result);
}

void OAuthConnector::finishLogin(OAuthConnectionResult result)
{
	resetLogin();
	Q_EMIT finished(result);
}

void OAuthConnector::resetLogin()
{
	loginInProgress_ = false;
	loginTimer_->stop();
	httpClient_->cancelAll();
	dropCallbackServers();
	clientId_.clear();
	clientSecret_.clear();
	refreshToken_.clear();
	state_.clear();
	codeVerifier_.clear();
	redirectUri_.clear();
	youtubeStreams_.clear();
	youtubePageCount_ = 0;
	callbackAccepted_ = false;
}

void OAuthConnector::onLoginTimeout()
{
	if (loginInProgress_) {
		fail(QStringLiteral("OAuth login timed out. Start the login again."));
	}
}

} // namespace vrx
