/*
 * Looks up a host source by name and reports its current width and height, holding the reference
 * only for the call.
 */
#include "SourceSize.hpp"

#include <obs.hpp>

namespace vrx {

QSizeF sourceSizeByName(const QString &name)
{
	if (name.isEmpty()) {
		return {};
	}
	const OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
	if (!source) {
		return {};
	}
	return QSizeF(obs_source_get_width(source), obs_source_get_height(source));
}

} // namespace vrx
