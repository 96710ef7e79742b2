#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace vrx {

// "name=value" pairs in list order joined with "&", every name and value percent-encoded from UTF-8 with only the
// unreserved characters (letters, digits, "-", ".", "_", "~") left as they are. A "+" becomes "%2B" and a blank
// "%20", so values survive both a URL query and a form body, whose readers take a raw "+" for a blank.
QByteArray encodeFormFields(const QList<QPair<QString, QString>> &fields);

} // namespace vrx
