#include "VerticalLayout.hpp"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace vrx {

namespace {

// Unlike std::clamp this stays defined when a caller's odd defaults make the upper bound fall below the lower
// one: the lower bound then wins.
double bounded(double low, double value, double high)
{
	return std::max(low, std::min(high, value));
}

double finiteOr(double value, double fallback)
{
	return std::isfinite(value) ? value : fallback;
}

double positiveOr(double value, double fallback)
{
	return std::isfinite(value) && value > 0.0 ? value : fallback;
}

bool isCanvasSide(qint32 side)
{
	return side >= kMinCanvasSide && side <= kMaxCanvasSide;
}

} // namespace

FitMode fitModeFromString(const QString &id)
{
	if (id == QLatin1StringView("fit")) {
		return FitMode::Fit;
	}
	if (id == QLatin1StringView("stretch")) {
		return FitMode::Stretch;
	}
	return FitMode::Fill;
}

QString fitModeToString(FitMode mode)
{
	switch (mode) {
	case FitMode::Fit:
		return QStringLiteral("fit");
	case FitMode::Stretch:
		return QStringLiteral("stretch");
	case FitMode::Fill:
		break;
	}
	return QStringLiteral("fill");
}

bool isModuleSourceName(const QString &sourceName)
{
	// The host finds sources by their exact name: a user's source whose name only differs by a blank is another
	// source, which a canvas may show.
	return std::any_of(std::begin(kModuleSourceNames), std::end(kModuleSourceNames),
			   [&](const char *name) { return sourceName == QLatin1StringView(name); });
}

void normalizeLayout(VerticalLayout &layout, int defaultWidth, int defaultHeight)
{
	if (!isCanvasSide(layout.width)) {
		layout.width = defaultWidth;
	}
	if (!isCanvasSide(layout.height)) {
		layout.height = defaultHeight;
	}
	if (layout.items.size() > kMaxLayoutItems) {
		layout.items.resize(kMaxLayoutItems);
	}

	const double canvasWidth = layout.width;
	const double canvasHeight = layout.height;
	const double limit = 16.0 * std::max(canvasWidth, canvasHeight);
	for (VerticalLayoutItem &item : layout.items) {
		QRectF &rect = item.rect;
		rect.setRect(bounded(-limit, finiteOr(rect.x(), 0.0), limit),
			     bounded(-limit, finiteOr(rect.y(), 0.0), limit),
			     bounded(1.0, positiveOr(rect.width(), canvasWidth), limit),
			     bounded(1.0, positiveOr(rect.height(), canvasHeight), limit));
		QRectF &crop = item.crop;
		crop.setRect(bounded(0.0, finiteOr(crop.x(), 0.0), limit), bounded(0.0, finiteOr(crop.y(), 0.0), limit),
			     bounded(0.0, finiteOr(crop.width(), 0.0), limit),
			     bounded(0.0, finiteOr(crop.height(), 0.0), limit));
	}
}

VerticalLayout sanitizeLayout(const VerticalLayout &layout, int defaultWidth, int defaultHeight)
{
	VerticalLayout copy = layout;
	normalizeLayout(copy, defaultWidth, defaultHeight);
	copy.items.removeIf([](const VerticalLayoutItem &item) { return isModuleSourceName(item.sourceName); });
	return copy;
}

void pruneLoadedVerticalLayout(VerticalLayout &layout)
{
	normalizeLayout(layout, kVerticalCanvasWidth, kVerticalCanvasHeight);
	layout.items.removeIf([](const VerticalLayoutItem &item) { return item.sourceName.trimmed().isEmpty(); });
}

int compareLayouts(const VerticalLayout &a, const VerticalLayout &b)
{
	if (a.width != b.width || a.height != b.height || a.items.size() != b.items.size()) {
		return 2;
	}
	int level = 0;
	QSet<QString> earlierIds;
	for (qsizetype i = 0; i < a.items.size(); ++i) {
		const VerticalLayoutItem &x = a.items.at(i);
		const VerticalLayoutItem &y = b.items.at(i);
		// Items are matched by id; without a unique one an item cannot be found again in place.
		if (x.id.isEmpty() || y.id.isEmpty() || x.id != y.id || x.sourceName != y.sourceName ||
		    x.visible != y.visible || earlierIds.contains(y.id)) {
			return 2;
		}
		earlierIds.insert(y.id);
		if (x.rect != y.rect || x.crop != y.crop || x.fitMode != y.fitMode) {
			level = 1;
		}
	}
	return level;
}

} // namespace vrx
