/*
 * Rules for settings files and saved credentials. Settings paths are normalised once and then
 * compared as plain strings, using the letter case of the platform. A target's secrets are carried
 * over to a new reference when the target gets a new id.
 */
#include "RegistryRules.hpp"

#include <core/CredentialStore.hpp>

#include <QDir>
#include <QFileInfo>

namespace vrx {

namespace {

// Windows compares file names without regard to case; the other systems the module runs on do not.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

} // namespace

QString normalizedSettingsPath(const QString &path)
{
	// Relative paths resolve against the current directory, and "." and ".." segments are removed.
	// Example: "a/../b.ini" from /home/x gives /home/x/b.ini.
	return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isSameSettingsPath(const QString &a, const QString &b)
{
	// Nothing is normalised here, so both paths must already have gone through
	// normalizedSettingsPath.
	return a.compare(b, kFileNameCase) == 0;
}

QSet<QString> credentialRefsOfTarget(const OutputTarget &target)
{
	QSet<QString> references;
	for (const QString &reference :
	     {target.authCredentialRef, target.oauthClientSecretRef, target.oauthRefreshTokenRef}) {
		const QString trimmed = reference.trimmed();
		if (!trimmed.isEmpty()) {
			// A set, so two fields holding the same reference yield it only once.
			references.insert(trimmed);
		}
	}
	return references;
}

bool migrateCredentialRef(QString &secret, QString &reference, const QString &newReference, QString *error)
{
	if (!secret.isEmpty()) {
		reference = newReference;
		return true;
	}
	// A blank reference with no secret has nothing to carry over, so this succeeds and leaves the
	// reference blank.
	if (reference.trimmed().isEmpty()) {
		return true;
	}
	const auto fail = [error](const QString &message) {
		if (error) {
			*error = message;
		}
		return false;
	};
	// References outside the managed namespace are never read.
	if (!isManagedCredentialRef(reference)) {
		return fail(QStringLiteral("A saved credential reference outside the VRX namespace was not copied."));
	}
	QString value;
	QString readError;
	const CredentialReadStatus status = readCredential(reference, &value, &readError);
	// A Found status with an empty value counts as a failure and falls through to the last
	// message, just as a read error does.
	if (status == CredentialReadStatus::Found && !value.isEmpty()) {
		secret = value;
		reference = newReference;
		return true;
	}
	if (status == CredentialReadStatus::NotFound) {
		return fail(
			QStringLiteral("Credential %1 was not found; its old reference was preserved.").arg(reference));
	}
	return fail(QStringLiteral("Credential %1 could not be copied: %2").arg(reference, readError));
}

} // namespace vrx
