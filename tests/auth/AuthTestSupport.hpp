#pragma once

#include <auth/OAuthConnector.hpp>
#include <tests/fixtures/FakeBrowser.hpp>
#include <tests/fixtures/FakeGoogleToken.hpp>
#include <tests/fixtures/FakeKick.hpp>
#include <tests/fixtures/FakeOAuthRelay.hpp>
#include <tests/fixtures/FakeTwitchHelix.hpp>
#include <tests/fixtures/FakeWebServer.hpp>
#include <tests/fixtures/FakeYouTube.hpp>

#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QUrlQuery>

#include <algorithm>
#include <cstring>

namespace vrx::testing {

// Every service a login talks to, on one loopback server, each fake expecting what the others hand out.
struct FakeOAuthServices {
	FakeWebServer server;
	FakeOAuthRelay relay{server};
	FakeGoogleToken google{server};
	FakeTwitchHelix helix{server};
	FakeKick kick{server};
	FakeYouTube youtube{server};

	FakeOAuthServices()
	{
		helix.expectCredentials(relay.accessToken(), relay.clientId());
		kick.expectAccessToken(relay.accessToken());
		youtube.expectAccessToken(google.accessToken());
	}
	// The fakes go before the server: its thread must not answer through them meanwhile.
	~FakeOAuthServices() { server.stop(); }

	// Valid once the server listens.
	OAuthEndpoints endpoints() const
	{
		OAuthEndpoints endpoints;
		endpoints.googleAuthorizeUrl = google.authorizeUrl();
		endpoints.googleTokenUrl = google.tokenUrl();
		endpoints.relayBaseUrl = relay.baseUrl();
		endpoints.twitchApiUrl = helix.baseUrl();
		endpoints.kickApiUrl = kick.baseUrl();
		endpoints.youtubeApiUrl = youtube.baseUrl();
		return endpoints;
	}
};

inline QString queryItem(const QUrl &url, const QString &key)
{
	return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// The loopback callback address a login sent to the browser.
inline QUrl redirectUriOf(const QUrl &authorizeUrl)
{
	return QUrl(queryItem(authorizeUrl, QStringLiteral("redirect_uri")));
}

inline quint16 callbackPortOf(const QUrl &authorizeUrl)
{
	return quint16(redirectUriOf(authorizeUrl).port());
}

inline OAuthConnectionResult resultAt(const QSignalSpy &spy, qsizetype index)
{
	return spy.at(index).at(0).value<OAuthConnectionResult>();
}

inline bool hasRequestTo(const FakeWebServer &server, const QString &path)
{
	const QList<FakeRequest> requests = server.requests();
	return std::any_of(requests.begin(), requests.end(),
			   [&path](const FakeRequest &request) { return request.path == path; });
}

// How long a whole login against the fakes may take on a loaded machine.
constexpr int kLoginDeadlineMs = 30000;

// Why nothing can listen on [::1] here (the kernel has no IPv6, or the loopback interface no ::1); empty when
// something can.
inline QString ipv6LoopbackMissing()
{
	QTcpServer probe;
	if (probe.listen(QHostAddress::LocalHostIPv6, 0)) {
		return {};
	}
	return QStringLiteral("this machine has no IPv6 loopback address: %1").arg(probe.errorString());
}

// Skips the running test, or its row, where the machine has no IPv6 loopback, and says why.
#define VRX_SKIP_WITHOUT_IPV6_LOOPBACK()                                         \
	do {                                                                     \
		const QString ipv6Missing = vrx::testing::ipv6LoopbackMissing(); \
		if (!ipv6Missing.isEmpty()) {                                    \
			QSKIP(qPrintable(ipv6Missing));                          \
		}                                                                \
	} while (false)

// The addresses the kernel holds listening TCP sockets on at this port, from /proc/net/tcp and /proc/net/tcp6 of
// the test's network namespace. Those files print each address as the 32-bit words of its network-order bytes,
// in hex of the machine's own byte order.
inline QList<QHostAddress> listeningAddresses(quint16 port)
{
	QList<QHostAddress> addresses;
	for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
		QFile file(QString::fromLatin1(table));
		if (!file.open(QIODevice::ReadOnly)) {
			continue;
		}
		const QList<QByteArray> lines = file.readAll().split('\n');
		for (qsizetype i = 1; i < lines.size(); ++i) {
			const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
			// The fourth field is the state; 0A is listening.
			if (fields.size() < 4 || fields.at(3) != "0A") {
				continue;
			}
			const QList<QByteArray> local = fields.at(1).split(':');
			if (local.size() != 2 || local.at(1).toUShort(nullptr, 16) != port) {
				continue;
			}
			quint8 bytes[16] = {};
			const qsizetype words = local.at(0).size() / 8;
			for (qsizetype word = 0; word < words && word < 4; ++word) {
				const quint32 value = local.at(0).mid(word * 8, 8).toUInt(nullptr, 16);
				std::memcpy(bytes + word * 4, &value, 4);
			}
			addresses.append(words == 1 ? QHostAddress(qFromBigEndian<quint32>(bytes))
						    : QHostAddress(bytes));
		}
	}
	return addresses;
}

// A loopback port held bound without listening: connections to it are refused, and no other test can take it.
class RefusingPort {
public:
	RefusingPort() { socket_.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress); }

	bool isBound() const { return socket_.state() == QAbstractSocket::BoundState; }
	QString errorString() const { return socket_.errorString(); }
	QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(socket_.localPort())); }

private:
	QTcpSocket socket_;
};

} // namespace vrx::testing
