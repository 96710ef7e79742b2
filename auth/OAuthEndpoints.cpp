/*
 * Builds the default endpoint record: Google's authorize and token addresses come from the YouTube
 * OAuth provider entry, the relay base from relayBaseUrl(), and the three API hosts from fixed
 * constants.
 */
#include "OAuthEndpoints.hpp"

#include <core/OAuthProvider.hpp>

namespace vrx {

namespace {

constexpr char kTwitchApiUrl[] = "https://api.twitch.tv";
constexpr char kKickApiUrl[] = "https://api.kick.com";
constexpr char kYouTubeApiUrl[] = "https://www.googleapis.com";

} // namespace

OAuthEndpoints::OAuthEndpoints()
	: googleAuthorizeUrl(oauthProvider(AuthMode::YouTubeOAuth).authorizeUrl),
	  googleTokenUrl(oauthProvider(AuthMode::YouTubeOAuth).tokenUrl),
	  relayBaseUrl(vrx::relayBaseUrl()),
	  twitchApiUrl(QString::fromLatin1(kTwitchApiUrl)),
	  kickApiUrl(QString::fromLatin1(kKickApiUrl)),
	  youtubeApiUrl(QString::fromLatin1(kYouTubeApiUrl))
{
}

} // namespace vrx
