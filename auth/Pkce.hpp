#pragma once

#include <QByteArray>
#include <QString>

namespace vrx {

// Base64 with the URL-safe alphabet ("-" and "_") and without "=" padding.
QString base64UrlNoPadding(const QByteArray &bytes);
// That many bytes from the system's cryptographically secure generator, as base64url text: OAuth states and PKCE
// verifiers must not be guessable from other values the process hands out.
QString randomBase64Url(int byteCount);
// The PKCE S256 challenge of a verifier: base64url of the SHA-256 digest of its UTF-8 bytes, 43 characters.
QString pkceCodeChallenge(const QString &codeVerifier);

} // namespace vrx
