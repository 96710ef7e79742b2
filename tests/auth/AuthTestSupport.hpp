#pragma once

#include <auth/OAuthConnector.hpp>
#include <tests/fixtures/FakeBrowser.hpp>
#include <tests/fixtures/FakeGoogleToken.hpp>
#include <tests/fixtures/FakeKick.hpp>
#include <tests/fixtures/FakeOAuthRelay.hpp>
#include <tests/fixtures/FakeTwitchHelix.hpp>
#include <tests/fixtures/FakeWebServer.hpp>
#include <tests/fixtures/FakeYouTube.hpp>

#include <QSignalSpy>
#include <QUrlQuery>

#include <algorithm>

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

} // namespace vrx::testing
