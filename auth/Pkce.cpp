/*
 * Base64url helpers for OAuth PKCE: random text from the system generator and a verifier's S256
 * challenge.
 */
#include "Pkce.hpp"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace vrx {

QString base64UrlNoPadding(const QByteArray &bytes)
{
	return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomBase64Url(int byteCount)
{
	// Negative counts become zero, so the result is then empty.
	QByteArray bytes(qMax(byteCount, 0), Qt::Uninitialized);
	QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
	return base64UrlNoPadding(bytes);
}

QString pkceCodeChallenge(const QString &codeVerifier)
{
	return base64UrlNoPadding(QCryptographicHash::hash(codeVerifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace vrx
