/*
 * Builds the references under which the module's secrets are stored and routes every read, write
 * and delete through one installed backend. Until setCredentialBackend installs one, a backend
 * that fails every call is used. The Qt-facing functions turn backend outcomes into status values
 * and optional error texts, and they refuse blank references and oversized secrets before the
 * backend is called. storeSecretWithRollback writes a list of secrets in order, remembering each
 * previous value, and rollbackCredentials undoes the written ones when any step fails.
 */
#include "CredentialStore.hpp"

#include <core/Log.hpp>

#include <QByteArray>

#include <array>

namespace vrx {

namespace {

constexpr QLatin1StringView kStreamKeyPrefix("VRX Ruzerevorov/stream-key/");
constexpr QLatin1StringView kOAuthClientSecretPrefix("VRX Ruzerevorov/oauth-client-secret/");
constexpr QLatin1StringView kOAuthRefreshTokenPrefix("VRX Ruzerevorov/oauth-refresh-token/");
// Every reference built here starts with one of these, and isManagedCredentialRef tests for them.
constexpr std::array kManagedPrefixes{kStreamKeyPrefix, kOAuthClientSecretPrefix, kOAuthRefreshTokenPrefix};

// Stands in until the module hands in the system's store, so that a call before then fails instead of crashing.
class MissingCredentialBackend final : public CredentialBackend {
public:
	CredentialBackendResult read(const std::u16string &, std::string &) override { return missing(); }
	CredentialBackendResult write(const std::u16string &, const std::string &) override { return missing(); }
	CredentialBackendResult remove(const std::u16string &) override { return missing(); }

private:
	static CredentialBackendResult missing()
	{
		return {CredentialBackendOutcome::Failed, 0, "No credential store is available."};
	}
};

// Borrowed, not owned; null selects the always-failing backend below.
CredentialBackend *installedBackend = nullptr;

CredentialBackend &backend()
{
	static MissingCredentialBackend missing;
	return installedBackend ? *installedBackend : missing;
}

// Every out-parameter is optional; a null pointer just drops the text.
void setText(QString *out, const QString &text)
{
	if (out) {
		*out = text;
	}
}

bool isBlank(const QString &reference)
{
	return reference.trimmed().isEmpty();
}

bool refuseBlankReference(QString *error)
{
	setText(error, QStringLiteral("Credential reference is empty."));
	return false;
}

QString failureText(const CredentialBackendResult &result)
{
	return QString::fromStdString(result.message);
}

} // namespace

// The target id is appended unchanged, so an empty id gives the bare prefix, which
// isManagedCredentialRef does not count as managed.
QString streamKeyCredentialRef(const QString &targetId)
{
	return kStreamKeyPrefix + targetId;
}

QString oauthClientSecretCredentialRef(const QString &targetId)
{
	return kOAuthClientSecretPrefix + targetId;
}

QString oauthRefreshTokenCredentialRef(const QString &targetId)
{
	return kOAuthRefreshTokenPrefix + targetId;
}

bool isManagedCredentialRef(const QString &reference)
{
	const QString trimmed = reference.trimmed();
	for (const QLatin1StringView prefix : kManagedPrefixes) {
		// Strictly longer than the prefix, so a bare prefix with nothing after it is not managed;
		// only this test trims, while backends get the reference untrimmed.
		if (trimmed.size() > prefix.size() && trimmed.startsWith(prefix)) {
			return true;
		}
	}
	return false;
}

int maxCredentialBlobBytes()
{
	return int(kMaxCredentialBlobBytes);
}

CredentialReadStatus readCredential(const QString &reference, QString *value, QString *error)
{
	// Cleared first, so after NotFound or Failed the caller never keeps an earlier value.
	if (value) {
		value->clear();
	}
	if (isBlank(reference)) {
		refuseBlankReference(error);
		return CredentialReadStatus::Failed;
	}
	std::string secret;
	const CredentialBackendResult result = backend().read(reference.toStdU16String(), secret);
	switch (result.outcome) {
	case CredentialBackendOutcome::Done:
		// The stored bytes are decoded as UTF-8, matching what writeCredential stores.
		setText(value, QString::fromUtf8(secret.data(), qsizetype(secret.size())));
		setText(error, QString());
		return CredentialReadStatus::Found;
	// A missing credential is not an error here: the error text is cleared.
	case CredentialBackendOutcome::NotFound:
		setText(error, QString());
		return CredentialReadStatus::NotFound;
	// Failed leaves the switch and takes the shared failure path with the backend's message.
	case CredentialBackendOutcome::Failed:
		break;
	}
	setText(error, failureText(result));
	return CredentialReadStatus::Failed;
}

bool readRequiredCredential(const QString &reference, QString *value, QString *error)
{
	const CredentialReadStatus status = readCredential(reference, value, error);
	// For a required credential, absence becomes a failure with its own message.
	if (status == CredentialReadStatus::NotFound) {
		setText(error, QStringLiteral("Credential was not found."));
	}
	return status == CredentialReadStatus::Found;
}

bool writeCredential(const QString &reference, const QString &secret, QString *error)
{
	if (isBlank(reference)) {
		return refuseBlankReference(error);
	}
	const QByteArray utf8 = secret.toUtf8();
	// The limit counts UTF-8 bytes, not characters: 1000 three-byte characters make 3000 bytes and
	// are refused.
	if (utf8.size() > maxCredentialBlobBytes()) {
		setText(error,
			QStringLiteral(
				"Credential value is too large for Windows Credential Manager (%1 bytes, max %2).")
				.arg(utf8.size())
				.arg(maxCredentialBlobBytes()));
		return false;
	}
	const CredentialBackendResult result = backend().write(reference.toStdU16String(), utf8.toStdString());
	if (result.outcome != CredentialBackendOutcome::Done) {
		setText(error, failureText(result));
		return false;
	}
	setText(error, QString());
	return true;
}

bool deleteCredential(const QString &reference, QString *error)
{
	// A blank reference has nothing to delete and counts as success.
	if (isBlank(reference)) {
		setText(error, QString());
		return true;
	}
	const CredentialBackendResult result = backend().remove(reference.toStdU16String());
	// NotFound also counts as success, so deleting the same credential twice does not fail.
	if (result.outcome == CredentialBackendOutcome::Failed) {
		setText(error, failureText(result));
		return false;
	}
	setText(error, QString());
	return true;
}

bool storeSecretWithRollback(QList<CredentialRollback> &records, QString *error)
{
	setText(error, QString());
	// A list handed in again must not carry the state of an earlier save into this one's undo.
	for (CredentialRollback &record : records) {
		record.previousValue.clear();
		record.hadPrevious = false;
		record.written = false;
	}
	for (CredentialRollback &record : records) {
		QString stepError;
		// Reading first keeps the previous value for undo; a failed read rolls back the records
		// already written before this one.
		const CredentialReadStatus status = readCredential(record.reference, &record.previousValue, &stepError);
		if (status == CredentialReadStatus::Failed) {
			rollbackCredentials(records);
			setText(error, QStringLiteral("Could not read the existing credential before update: %1")
					       .arg(stepError));
			return false;
		}
		record.hadPrevious = status == CredentialReadStatus::Found;
		// An unchanged value is neither rewritten nor marked written, so rollback leaves it alone.
		if (record.hadPrevious && record.previousValue == record.value) {
			continue;
		}
		// A failed write leaves this record unmarked, so only the records before it are restored.
		if (!writeCredential(record.reference, record.value, &stepError)) {
			rollbackCredentials(records);
			setText(error, stepError);
			return false;
		}
		record.written = true;
	}
	return true;
}

void rollbackCredentials(const QList<CredentialRollback> &records)
{
	// Last first, so that a reference written twice in one save ends with the value it had before the save.
	for (auto record = records.crbegin(); record != records.crend(); ++record) {
		if (!record->written) {
			continue;
		}
		QString error;
		// A credential that existed gets its old value back and a new one is deleted; each failure
		// is logged and the loop goes on with the rest.
		if (record->hadPrevious) {
			if (!writeCredential(record->reference, record->previousValue, &error)) {
				logWarning(
					QStringLiteral(
						"Failed to restore VRX credential %1 after settings save failure: %2")
						.arg(record->reference, error));
			}
		} else if (!deleteCredential(record->reference, &error)) {
			logWarning(
				QStringLiteral(
					"Failed to remove newly written VRX credential %1 after settings save failure: %2")
					.arg(record->reference, error));
		}
	}
}

// The previous backend is returned so the caller can put it back; passing null returns to the
// always-failing backend.
CredentialBackend *setCredentialBackend(CredentialBackend *backend)
{
	CredentialBackend *previous = installedBackend;
	installedBackend = backend;
	return previous;
}

} // namespace vrx
