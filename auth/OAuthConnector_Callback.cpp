#include "OAuthConnector.hpp"

#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>
#include <core/OutputTarget.hpp>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <utility>

namespace vrx {

namespace {

// The request head and anything after it; a browser's redirect is far smaller.
constexpr qint64 kMaxCallbackRequestBytes = 16384;
constexpr int kSilentConnectionMs = 15000;
constexpr int kReplyDrainMs = 1000;

constexpr int kFreePortAttempts = 5;

// Where the kernel has no IPv6, or the loopback interface carries no ::1, no browser can reach [::1] either.
bool hasNoIpv6Loopback(QAbstractSocket::SocketError error)
{
	return error == QAbstractSocket::SocketAddressNotAvailableError ||
	       error == QAbstractSocket::UnsupportedSocketOperationError;
}

// Tears a connection down unless it is already gone; a peer that reads nothing cannot hold it open.
void abortLater(QTcpSocket *socket, int delayMs)
{
	QTimer::singleShot(delayMs, socket, [socket] {
		if (socket->state() != QAbstractSocket::UnconnectedState) {
			socket->abort();
		}
	});
}

QString queryValue(const QUrlQuery &query, const QString &key)
{
	// Codes hold "/" and "+" as escapes ("4%2F0A..."), which only full decoding turns back.
	return query.queryItemValue(key, QUrl::FullyDecoded);
}

QString boolText(bool value)
{
	return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

struct OAuthConnector::CallbackConnection {
	// The serial of the login that accepted the connection.
	quint64 login = 0;
	// What arrived before the request's head was complete.
	QByteArray request;
	bool answered = false;
};

// A browser that resolves localhost tries [::1] first: were that address free at the login's port, any program
// could take it there and receive the redirect with its code and state.
bool OAuthConnector::listenForCallback(QString *error)
{
	const auto addServer = [this] {
		auto *server = new QTcpServer(this);
		connect(server, &QTcpServer::newConnection, this, &OAuthConnector::acceptCallbackConnection);
		callbackServers_.append(server);
		return server;
	};
	// With a free port chosen for each login, [::1] may be taken at the one picked for 127.0.0.1; another pick
	// then does.
	const int attempts = callbackPort_ == 0 ? kFreePortAttempts : 1;
	for (int attempt = 0; attempt < attempts; ++attempt) {
		dropCallbackServers();
		QTcpServer *ipv4 = addServer();
		if (!ipv4->listen(QHostAddress::LocalHost, callbackPort_)) {
			*error = ipv4->errorString();
			return false;
		}
		QTcpServer *ipv6 = addServer();
		if (ipv6->listen(QHostAddress::LocalHostIPv6, ipv4->serverPort())) {
			return true;
		}
		*error = ipv6->errorString();
		if (hasNoIpv6Loopback(ipv6->serverError())) {
			callbackServers_.removeLast();
			ipv6->deleteLater();
			logInfo(QStringLiteral("OAuth callback listens on 127.0.0.1 only: %1").arg(*error));
			return true;
		}
	}
	return false;
}

void OAuthConnector::dropCallbackServers()
{
	for (QTcpServer *server : std::exchange(callbackServers_, {})) {
		server->close();
		server->deleteLater();
	}
}

void OAuthConnector::acceptCallbackConnection()
{
	logInfo(QStringLiteral("OAuth callback connection received: mode=%1").arg(authModeToString(loginMode_)));
	for (QTcpServer *server : callbackServers_) {
		while (server->hasPendingConnections()) {
			if (QTcpSocket *socket = server->nextPendingConnection()) {
				watchCallbackSocket(socket);
			}
		}
	}
}

void OAuthConnector::watchCallbackSocket(QTcpSocket *socket)
{
	// The connection outlives the listener, which closes once a callback was accepted.
	socket->setParent(this);
	socket->setReadBufferSize(kMaxCallbackRequestBytes);
	// Held by the handlers below alone, which go with the socket: a peer that closes has its socket deleted at
	// any turn of the event loop, and the connection's state then goes too.
	auto connection = std::make_shared<CallbackConnection>();
	connection->login = loginSerial_;
	connect(socket, &QTcpSocket::readyRead, this,
		[this, socket, connection] { handleCallbackRequest(socket, *connection); });
	connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
	QTimer::singleShot(0, socket, [this, socket, connection] {
		if (socket->bytesAvailable() > 0) {
			handleCallbackRequest(socket, *connection);
		}
	});
	abortLater(socket, kSilentConnectionMs);
}

void OAuthConnector::handleCallbackRequest(QTcpSocket *socket, CallbackConnection &connection)
{
	if (connection.answered || socket->bytesAvailable() <= 0) {
		return;
	}
	// One byte past the limit is enough to refuse; nothing beyond it is ever held.
	connection.request += socket->read(kMaxCallbackRequestBytes + 1 - connection.request.size());
	if (connection.request.size() > kMaxCallbackRequestBytes) {
		connection.answered = true;
		connection.request.clear();
		logError(QStringLiteral("OAuth callback rejected: the request was larger than %1 bytes")
				 .arg(kMaxCallbackRequestBytes));
		sendCallbackPage(socket, QByteArray(), QStringLiteral("VRX rejected an oversized OAuth callback."));
		return;
	}
	if (!connection.request.contains("\r\n\r\n") && !connection.request.contains("\n\n")) {
		return;
	}
	connection.answered = true;
	answerCallbackRequest(socket, connection.login, std::exchange(connection.request, QByteArray()));
}

// Only a callback that carries the waiting login's state may end or advance it. Any other request, from an
// earlier login's connection or from any local page, gets its page and nothing else: the time-out still bounds
// a login that never gets its callback.
void OAuthConnector::answerCallbackRequest(QTcpSocket *socket, quint64 connectionLogin, const QByteArray &request)
{
	const qsizetype lineEnd = request.indexOf('\n');
	const QList<QByteArray> requestLine = request.left(lineEnd).trimmed().split(' ');
	const QByteArray method = requestLine.first();
	if (requestLine.size() < 2) {
		logError(QStringLiteral("OAuth callback rejected: invalid request line"));
		sendCallbackPage(socket, method, QStringLiteral("VRX did not receive a valid OAuth callback."));
		return;
	}
	const QUrl target(QStringLiteral("http://localhost") + QString::fromUtf8(requestLine.at(1)),
			  QUrl::TolerantMode);
	if (target.path(QUrl::FullyDecoded) != QLatin1StringView("/callback")) {
		sendCallbackPage(socket, method,
				 QStringLiteral("VRX login callback is waiting. You can close this tab."));
		return;
	}
	const QUrlQuery query(target);
	const QString state = queryValue(query, QStringLiteral("state"));
	const QString code = queryValue(query, QStringLiteral("code"));
	const QString error = queryValue(query, QStringLiteral("error"));
	const bool stateMatches = belongsToWaitingLogin(connectionLogin) && state == state_;

	if (stateMatches && !error.isEmpty()) {
		sendCallbackPage(socket, method,
				 QStringLiteral("Login was cancelled or rejected. You can close this tab."));
		const QString description =
			sanitizedProviderText(queryValue(query, QStringLiteral("error_description")));
		const QString reason = sanitizedProviderText(error);
		fail(description.isEmpty()
			     ? QStringLiteral("OAuth rejected the login: %1").arg(reason)
			     : QStringLiteral("OAuth rejected the login: %1 (%2)").arg(reason, description));
		return;
	}
	if (stateMatches && !code.isEmpty()) {
		callbackAccepted_ = true;
		logInfo(QStringLiteral("OAuth callback accepted: mode=%1").arg(authModeToString(loginMode_)));
		sendCallbackPage(socket, method,
				 QStringLiteral("VRX received the login. You can close this tab and return to OBS."));
		for (QTcpServer *server : callbackServers_) {
			server->close();
		}
		exchangeAuthorizationCode(code);
		return;
	}
	logError(QStringLiteral("OAuth callback rejected: stateMatch=%1 codePresent=%2")
			 .arg(boolText(stateMatches), boolText(!code.isEmpty())));
	sendCallbackPage(socket, method, QStringLiteral("VRX rejected this OAuth callback. You can close this tab."));
}

bool OAuthConnector::belongsToWaitingLogin(quint64 connectionLogin) const
{
	return loginInProgress_ && !callbackAccepted_ && !state_.isEmpty() && connectionLogin == loginSerial_;
}

void OAuthConnector::sendCallbackPage(QTcpSocket *socket, const QByteArray &method, const QString &message)
{
	if (!socket) {
		return;
	}
	const QByteArray body =
		QByteArrayLiteral("<!doctype html><meta charset=\"utf-8\"><title>VRX Login</title><body>") +
		message.toUtf8() + QByteArrayLiteral("</body>");
	socket->write("HTTP/1.1 200 OK\r\n"
		      "Content-Type: text/html; charset=utf-8\r\n"
		      "Connection: close\r\n"
		      "Content-Length: " +
		      QByteArray::number(body.size()) + "\r\n\r\n" + (method == "HEAD" ? QByteArray() : body));
	// Closes once everything is written.
	socket->disconnectFromHost();
	abortLater(socket, kReplyDrainMs);
}

} // namespace vrx
