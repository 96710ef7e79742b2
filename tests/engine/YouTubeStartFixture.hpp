#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/FakeGoogleToken.hpp>
#include <tests/fixtures/FakeWebServer.hpp>
#include <tests/fixtures/FakeYouTube.hpp>

#include <engine/youtube/YouTubeAutomation.hpp>

#include <memory>

namespace vrx::testing {

// A target of the YouTube login with the client and refresh token the fixture's token endpoint knows.
inline OutputTarget youtubeTarget(const QString &id, const QString &server)
{
	OutputTarget target;
	target.id = id;
	target.name = QStringLiteral("YouTube %1").arg(id);
	target.platformId = QStringLiteral("youtube");
	target.authMode = AuthMode::YouTubeOAuth;
	target.serverUrl = server;
	target.oauthClientId = QStringLiteral("client-id");
	target.oauthClientSecret = QStringLiteral("client-secret");
	target.oauthRefreshToken = QStringLiteral("refresh/token+1");
	return target;
}

// What tests need of the YouTube automation's insides.
class YouTubeAutomationTestAccess {
public:
	// The automation's record of the target's current output session; null while the target has none.
	static YouTubeSessionState *session(OutputManager &manager, const QString &targetId)
	{
		return manager.youtube().sessionState(targetId);
	}
};

// For each test of a YouTube start: fakes of Google's token endpoint and of the Data API, and a manager on a fake
// clock that sends its YouTube requests to them; the comment viewer at an address nobody answers on.
class YouTubeStartFixture {
public:
	// In init; false with the reason in error.
	bool begin(QString *error)
	{
		clock = FakeClock();
		tokenServer = std::make_unique<FakeWebServer>();
		token = std::make_unique<FakeGoogleToken>(*tokenServer);
		token->setClient(QStringLiteral("client-id"), QStringLiteral("client-secret"));
		token->setRefreshToken(QStringLiteral("refresh/token+1"));
		apiServer = std::make_unique<FakeWebServer>();
		api = std::make_unique<FakeYouTube>(*apiServer);
		if (!tokenServer->listen() || !apiServer->listen()) {
			*error = tokenServer->errorString() + apiServer->errorString();
			return false;
		}
		streaming = std::make_unique<StreamingManager>(QString(), clock.function());
		manager = &streaming->manager;
		OutputManagerTestAccess::setYouTubeEndpoints(*manager, api->apiUrl(), token->tokenUrl(),
							     QUrl(QStringLiteral("http://127.0.0.1:9")));
		return true;
	}

	// In cleanup: stops every target and lets everything go; false when an output was not released in time.
	bool end()
	{
		const bool released = streaming->stopAndReleaseAll();
		manager = nullptr;
		streaming.reset();
		// The servers first: their threads may still be answering a request through the fakes.
		apiServer.reset();
		tokenServer.reset();
		api.reset();
		token.reset();
		return released;
	}

	// What the automation keeps of the target's current output session; null while the target has none.
	YouTubeSessionState *session(const QString &targetId) const
	{
		return YouTubeAutomationTestAccess::session(*manager, targetId);
	}

	FakeClock clock;
	// Each on a server of its own, as Google's token endpoint and the API are different hosts.
	std::unique_ptr<FakeWebServer> tokenServer;
	std::unique_ptr<FakeGoogleToken> token;
	std::unique_ptr<FakeWebServer> apiServer;
	std::unique_ptr<FakeYouTube> api;
	std::unique_ptr<StreamingManager> streaming;
	OutputManager *manager = nullptr;
};

} // namespace vrx::testing
