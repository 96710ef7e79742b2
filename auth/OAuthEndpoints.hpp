#pragma once

#include <QUrl>

namespace vrx {

// Where an account login sends its requests. A default-constructed record holds the services' real addresses;
// only code changes them (the tests point them at their fakes), never the environment. The API addresses give
// scheme, host and port; the paths of their requests are fixed.
struct OAuthEndpoints {
	OAuthEndpoints();

	QUrl googleAuthorizeUrl;
	QUrl googleTokenUrl;
	QUrl relayBaseUrl;
	QUrl twitchApiUrl;
	QUrl kickApiUrl;
	QUrl youtubeApiUrl;
};

} // namespace vrx
