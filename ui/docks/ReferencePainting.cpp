/*
 * Holds the drawing shared by the dock's buttons and badges, plus the style sheets for a row's
 * action text and the all-streams toggle. Buttons call paintReferenceSurface first and
 * paintFocusRing last. A badge without a logo draws the plate and then letters, a glyph or a note
 * in a single ink colour. Badge geometry is in fixed pixels of a 30 x 30 badge and does not scale
 * with the widget.
 */
#include "ReferencePainting.hpp"
#include "PlatformBadge.hpp"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vrx {

namespace {

const QColor kBadgeInk(QStringLiteral("#dce2e8"));

QFont badgeFont(int weight, int pixelSize)
{
	QFont font(QStringLiteral("Bahnschrift SemiCondensed"));
	font.setWeight(QFont::Weight(weight));
	font.setPixelSize(pixelSize);
	return font;
}

} // namespace

QRectF fitRectCentered(const QSizeF &contentSize, const QRectF &box)
{
	// Scales the content to fit and keeps its ratio, then centres it. A 200 x 100 logo in a 30 x
	// 30 box becomes 30 x 15, with its top 7.5 below the box's top.
	const QSizeF size = contentSize.scaled(box.size(), Qt::KeepAspectRatio);
	const QPointF centre = box.center();
	return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void paintReferenceSurface(QPainter &painter, const QRect &rect, const QColor &top, const QColor &bottom,
			   const QColor &border, bool hovered, bool pressed)
{
	painter.setRenderHint(QPainter::Antialiasing, true);
	// Inset by 0.75 so the 1-pixel border stays inside the widget and is not clipped at its edges.
	const QRectF r = QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75);
	QLinearGradient gradient(0, r.top(), 0, r.bottom());
	// Hover lightens the top colour by 12% and press darkens the bottom, so both states can show
	// at once.
	gradient.setColorAt(0, hovered ? top.lighter(112) : top);
	gradient.setColorAt(1, pressed ? bottom.darker(125) : bottom);
	painter.setPen(QPen(hovered ? border.lighter(125) : border, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	painter.setBrush(gradient);
	painter.drawRoundedRect(r, 7, 7);
	painter.setPen(QPen(QColor(255, 255, 255, hovered ? 32 : 18), 0.8, Qt::SolidLine));
	painter.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 5.5, 5.5);
}

void paintFocusRing(QPainter &painter, const QRect &rect, bool focused)
{
	if (!focused) {
		return;
	}
	painter.setPen(QPen(QColor(QStringLiteral("#8aa4ff")), 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
	painter.setBrush(Qt::NoBrush);
	// Dashed and inset by 2.5, inside the surface border at 0.75, so the two lines never overlap.
	painter.drawRoundedRect(QRectF(rect).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
}

void paintBadgePlate(QPainter &painter)
{
	painter.setPen(QPen(QColor(QStringLiteral("#59646e")), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	painter.setBrush(QColor(QStringLiteral("#151b20")));
	// A 25 x 25 plate placed at 2.5 leaves a 2.5-pixel margin on each side of the 30 x 30 badge.
	painter.drawRoundedRect(QRectF(2.5, 2.5, 25, 25), 5, 5, Qt::AbsoluteSize);
}

void paintLetterBadge(const PlatformBadge &badge, QPainter &painter)
{
	paintBadgePlate(painter);
	painter.setPen(kBadgeInk);
	const QString letters = badge.fallbackText();
	// Two letters or fewer are drawn at 15 pixels and three at 10, so "YT" is large and "ABC" is
	// smaller.
	painter.setFont(badgeFont(700, letters.size() < 3 ? 15 : 10));
	painter.drawText(badge.rect(), Qt::AlignCenter, letters);
}

void paintBadgeGlyph(QPainter &painter, const QString &glyph)
{
	QFont font = badgeFont(600, 17);
	font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
	QPainterPath path;
	path.addText(0, 0, font, glyph);
	// Centred by the outline the glyph actually draws, not by font metrics, on the point (15,
	// 14.5).
	const QPointF shift = QRectF(4, 3, 22, 23).center() - path.boundingRect().center();
	path.translate(shift);
	painter.setPen(Qt::NoPen);
	painter.setBrush(kBadgeInk);
	painter.drawPath(path);
}

void paintNoteBadge(const PlatformBadge &, QPainter &painter)
{
	paintBadgePlate(painter);
	painter.setPen(QPen(kBadgeInk, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
	painter.setBrush(Qt::NoBrush);
	// A stem at x 17.5 with a flag running to its right, and a filled oval head at its foot.
	painter.drawLine(QPointF(17.5, 8), QPointF(17.5, 19));
	painter.drawLine(QPointF(17.5, 8), QPointF(22, 9.5));
	painter.setPen(Qt::NoPen);
	painter.setBrush(kBadgeInk);
	painter.drawEllipse(QRectF(10, 17, 8, 6));
}

QString primaryActionStyle(const OutputTarget &target, const TargetRuntimeStatus &runtime, bool disabled)
{
	const TargetStatus status = target.status;
	const char *colour = "#e6e9ec";
	// The first case that matches wins: disabled, then starting or stopping in either the record
	// or the runtime, then live; otherwise the light default colour is used.
	if (disabled) {
		colour = "#66717a";
	} else if (status == TargetStatus::Starting || status == TargetStatus::Stopping ||
		   isInTransitionStatus(runtime)) {
		colour = "#8e979f";
	} else if (status == TargetStatus::Live || isStartingOrLiveStatus(runtime)) {
		colour = "#ff6c72";
	}
	return QStringLiteral("QPushButton#vrxTargetPrimaryAction { color: %1; background: transparent; border: 0; "
			      "padding: 0; }")
		.arg(QLatin1StringView(colour));
}

QString allStreamsToggleStyle(bool stopMode)
{
	// No side padding in stop mode, and 7 pixels on each side otherwise.
	return QStringLiteral("QPushButton#vrxAllStreamsToggle { padding: %1; font-family: 'Bahnschrift SemiBold "
			      "Condensed'; font-size: 12px; font-weight: 800; letter-spacing: 1px; background: "
			      "transparent; border: 0; }")
		.arg(stopMode ? QStringLiteral("0") : QStringLiteral("0 7px"));
}

} // namespace vrx
