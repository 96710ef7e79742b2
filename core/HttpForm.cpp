/*
 * Builds the percent-encoded "name=value&…" text used for URL queries and form bodies.
 */
#include "HttpForm.hpp"

#include <QUrl>

namespace vrx {

QByteArray encodeFormFields(const QList<QPair<QString, QString>> &fields)
{
	QByteArray encoded;
	for (const auto &[name, value] : fields) {
		if (!encoded.isEmpty()) {
			encoded += '&';
		}
		encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
	}
	return encoded;
}

} // namespace vrx
