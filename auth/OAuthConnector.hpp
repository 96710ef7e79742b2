#pragma once

#include <auth/OAuthConnectionResult.hpp>
#include <auth/OAuthEndpoints.hpp>
#include <core/HttpClient.hpp>
#include <core/OutputTarget.hpp>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace vrx {

// Logs one account in to Twitch, YouTube or Kick by OAuth 2 authorization code with PKCE: the system browser shows
// the consent page, a listener on the loopback addresses (127.0.0.1 and, where the machine has it, [::1]) takes the
// redirect, the code is exchanged for tokens (YouTube directly at Google with the caller's client, Twitch and Kick
// at the publisher relay), and the account's stream key, ingest address or reusable YouTube streams are looked up.
// Stores nothing.
//
// Everything runs on the thread that owns the connector (the user-interface thread), which it never blocks.
class OAuthConnector : public QObject {
	Q_OBJECT

public:
	static constexpr quint16 kDefaultCallbackPort = 17371;
	static constexpr int kDefaultLoginTimeoutMs = 900000;

	explicit OAuthConnector(QObject *parent = nullptr);
	// Cancels a running login without emitting anything.
	~OAuthConnector() override;

	// Starts a login of a Twitch, YouTube or Kick mode. The client matters only for YouTube. Returns false
	// without emitting anything while a login runs. Any other false return has already emitted one failed
	// finished; after true exactly one finished follows, unless the connector is destroyed first. A relay login
	// opens the browser only once the relay has answered without a server error (5xx), and ends within seconds
	// when it cannot be reached or answers with one.
	bool startLogin(AuthMode mode, const QString &clientId, const QString &clientSecret);
	bool isLoginInProgress() const;

	// Apply from the next login on.
	void setEndpoints(const OAuthEndpoints &endpoints);
	// 0 takes a free port at each login.
	void setCallbackPort(quint16 port);
	// Counts from the listen and covers the browser, the token exchange and the lookups.
	void setLoginTimeoutMs(int timeoutMs);

Q_SIGNALS:
	// The one report of a login's end. The connector is idle again when it is emitted.
	void finished(vrx::OAuthConnectionResult result);

private Q_SLOTS:
	void acceptCallbackConnection();

private:
	// MARK: - Login flow
	void fail(const QString &message);
	// Ends the login's state: timer, requests, listener, secrets. Emits nothing.
	void resetLogin();
	void finishLogin(OAuthConnectionResult result);
	void onLoginTimeout();
	void checkRelayReachable(const QUrl &authorizeUrl);
	bool openAuthorizationPage(const QUrl &authorizeUrl);

	// MARK: - Callback listener
	// Listens at the callback port on every loopback address the machine has; the error says why not.
	bool listenForCallback(QString *error);
	// Stops listening and deletes the listeners.
	void dropCallbackServers();
	// What the listener knows of one connection; lives exactly as long as its socket.
	struct CallbackConnection;
	void watchCallbackSocket(QTcpSocket *socket);
	void handleCallbackRequest(QTcpSocket *socket, CallbackConnection &connection);
	void answerCallbackRequest(QTcpSocket *socket, quint64 connectionLogin, const QByteArray &request);
	// Whether a connection accepted by that login belongs to the login still waiting for its callback.
	bool belongsToWaitingLogin(quint64 connectionLogin) const;
	// A HEAD request gets the page's head only.
	static void sendCallbackPage(QTcpSocket *socket, const QByteArray &method, const QString &message);

	// MARK: - Token exchange and lookups
	void exchangeAuthorizationCode(const QString &code);
	void handleTokenResponse(const HttpResponse &response);
	void fetchTwitchUser(const QString &accessToken);
	void handleTwitchUserResponse(const HttpResponse &response, const QString &accessToken);
	void fetchTwitchStreamKey(const QString &accessToken, const QString &broadcasterId, const QString &displayName);
	void handleTwitchStreamKeyResponse(const HttpResponse &response, const QString &displayName);
	void fetchKickChannel(const QString &accessToken, const QString &accountName);
	void handleKickChannelResponse(const HttpResponse &response, const QString &accountName);
	void fetchYouTubeStreams(const QString &accessToken, const QString &pageToken);
	void handleYouTubeStreamsResponse(const HttpResponse &response, const QString &accessToken);
	void finishYouTubeLogin(const QString &lookupWarning);
	static QJsonObject parseJsonResponse(const HttpResponse &response, QString *error);

	OAuthEndpoints endpoints_;
	quint16 callbackPort_ = kDefaultCallbackPort;
	int loginTimeoutMs_ = kDefaultLoginTimeoutMs;

	AuthMode loginMode_ = AuthMode::ManualRtmp;
	QString clientId_;
	QString clientSecret_;
	QString refreshToken_;
	QString state_;
	QString codeVerifier_;
	QUrl redirectUri_;
	QList<YouTubeStream> youtubeStreams_;
	int youtubePageCount_ = 0;
	// Tells the connections of one login from those of earlier ones, which may still send a request.
	quint64 loginSerial_ = 0;
	// Children; exist while a login runs: 127.0.0.1, then [::1] at the same port where the machine has it.
	QList<QTcpServer *> callbackServers_;
	HttpClient *httpClient_ = nullptr; // child
	QTimer *loginTimer_ = nullptr;     // child
	bool loginInProgress_ = false;
	bool callbackAccepted_ = false;
};

} // namespace vrx
