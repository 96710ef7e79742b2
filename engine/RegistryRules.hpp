#pragma once

#include <core/OutputTarget.hpp>

#include <QSet>
#include <QString>

namespace vrx {

// The absolute, cleaned form of a settings file path; empty for an empty path.
QString normalizedSettingsPath(const QString &path);
// Whether two normalised paths name the same file, with letter case compared as the file system does.
bool isSameSettingsPath(const QString &a, const QString &b);

// The trimmed, non-empty credential references of a target.
QSet<QString> credentialRefsOfTarget(const OutputTarget &target);

// Points a secret of a target that got a new id at the new reference. A secret already in memory only needs the
// new reference (the next save stores it); otherwise the secret is read from the old reference, which stays as
// it is, since it still belongs to the target that kept the old id. False, with the reason, when the secret
// could not be carried over; the reference then stays.
bool migrateCredentialRef(QString &secret, QString &reference, const QString &newReference, QString *error);

} // namespace vrx
