#pragma once

#include <core/CredentialBackend.hpp>

#include <QList>
#include <QString>

// The secrets of stream targets live in the system's secret store under credential references; the settings
// file and the target records hold only the references. All functions run on the user-interface thread, keep no
// state and block until the store answers. Error texts go to an optional pointer (null: not wanted); they never
// contain a secret.
namespace vrx {

enum class CredentialReadStatus : qint32 {
	Found = 0,
	NotFound = 1,
	Failed = 2,
};

// One pending secret of a settings save; the records live only for that one save.
struct CredentialRollback {
	QString reference;
	QString value;
	QString previousValue; // what was stored before this save
	bool hadPrevious = false;
	bool written = false; // this save wrote the credential, so an undo must restore or remove it
};

// The module's own references of a target, with the id exactly as stored (no trimming, no escaping).
QString streamKeyCredentialRef(const QString &targetId);
QString oauthClientSecretCredentialRef(const QString &targetId);
QString oauthRefreshTokenCredentialRef(const QString &targetId);

// Whether the module made the reference (and may therefore read, write or delete it): after trimming, one of the
// three prefixes above followed by at least one character, compared case-sensitively. Any other non-empty
// reference belongs to someone else.
bool isManagedCredentialRef(const QString &reference);

// 2560: a longer secret, counted in UTF-8 bytes, is refused.
int maxCredentialBlobBytes();

// References are used exactly as passed (untrimmed); a blank one is refused by read and write and is a no-op for
// delete. The value is cleared first, and holds the secret only on Found; NotFound is no error.
CredentialReadStatus readCredential(const QString &reference, QString *value = nullptr, QString *error = nullptr);
// Like readCredential, but a missing credential is an error; true only on Found.
bool readRequiredCredential(const QString &reference, QString *value = nullptr, QString *error = nullptr);
// True when the credential was created or replaced as a whole.
bool writeCredential(const QString &reference, const QString &secret, QString *error = nullptr);
// True when no credential of that name remains (a missing one counts as deleted).
bool deleteCredential(const QString &reference, QString *error = nullptr);

// Stores the records in order, skipping those whose stored value already equals the new one, and fills their
// previousValue, hadPrevious and written. On the first failure it undoes this call's writes and returns false
// with the error; later records are never touched.
bool storeSecretWithRollback(QList<CredentialRollback> &records, QString *error = nullptr);
// Undoes what storeSecretWithRollback wrote, last record first: restores the previous value or removes a
// credential that did not exist. A failure is logged as a warning and the undo goes on.
void rollbackCredentials(const QList<CredentialRollback> &records);

// Makes the functions above use `backend` (not owned): the module hands in the system's store at load, tests their
// own. Without one (nullptr) every read, write and delete of a non-blank reference fails with "No credential store
// is available." Returns the back-end set before.
CredentialBackend *setCredentialBackend(CredentialBackend *backend);

} // namespace vrx
