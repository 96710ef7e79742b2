#pragma once

#include <auth/YouTubeStream.hpp>

#include <QList>
#include <QMetaType>
#include <QString>

namespace vrx {

// What one account login ended with. Plain record, passed by value. Texts that came from a provider (account
// names, stream titles, the provider's part of an error) are plain text and must be shown as such.
struct OAuthConnectionResult {
	int loginMode = 0; // the AuthMode value of the login, also on failures
	QString accountName;
	QString server; // rtmp or rtmps ingest address
	QString streamKey;
	QString refreshToken;         // YouTube only
	QList<YouTubeStream> streams; // YouTube only: the account's reusable streams, one per stream key
	QString warning;              // a YouTube stream lookup that did not fully work; the login still succeeded
	QString error;                // empty on success
};

} // namespace vrx

Q_DECLARE_METATYPE(vrx::OAuthConnectionResult)
