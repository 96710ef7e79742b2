/*
 * Paints the action, menu and all-streams buttons by hand, each in the same order: the shared
 * rounded surface in its own colours with hover and press shading, then its content, faded when
 * disabled, then the focus ring at full opacity. The constructors set Qt::WA_Hover so that
 * entering and leaving a button repaints it.
 */
#include "ReferenceActionButton.hpp"
#include "ReferenceAllButton.hpp"
#include "ReferenceMenuButton.hpp"
#include "ReferencePainting.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vrx {

namespace {

const QColor kRowTop(QStringLiteral("#252c38"));
const QColor kRowBottom(QStringLiteral("#171d27"));
const QColor kRowBorder(QStringLiteral("#353e4b"));

bool hovered(const QWidget &widget)
{
	return widget.testAttribute(Qt::WA_UnderMouse);
}

qreal contentOpacity(const QWidget &widget)
{
	// Applied only to the content, so a disabled button keeps its full surface and draws its marks
	// at 45%.
	return widget.testAttribute(Qt::WA_Disabled) ? 0.45 : 1.0;
}

} // namespace

ReferenceActionButton::ReferenceActionButton(QWidget *parent) : QPushButton(parent)
{
	setAttribute(Qt::WA_Hover);
}

ReferenceActionButton::~ReferenceActionButton() = default;

void ReferenceActionButton::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	paintReferenceSurface(painter, rect(), kRowTop, kRowBottom, kRowBorder, hovered(*this), isDown());
	painter.setRenderHint(QPainter::Antialiasing, true);
	painter.setOpacity(contentOpacity(*this));
	// The mode comes from the text alone, compared upper-cased: "Stop" gives the square,
	// "Stopping" or "Starting" gives the three dots, and any other text gives the triangle.
	const QString label = text().toUpper();
	const qreal w = width();
	const qreal h = height();
	if (label.contains(QLatin1StringView("STOP")) && !label.contains(QLatin1StringView("STOPPING"))) {
		// 28% of the shorter side, so a 32 x 28 button gets a centred square about 7.8 pixels
		// across.
		const qreal side = std::min(w, h) * 0.28;
		painter.setPen(Qt::NoPen);
		painter.setBrush(QColor(QStringLiteral("#ff7181")));
		painter.drawRoundedRect(QRectF(w / 2 - side / 2, h / 2 - side / 2, side, side), 1.5, 1.5);
	} else if (label.contains(QLatin1StringView("ING"))) {
		painter.setPen(Qt::NoPen);
		painter.setBrush(QColor(QStringLiteral("#dce1ea")));
		for (const qreal dx : {-7.0, 0.0, 7.0}) {
			painter.drawEllipse(QPointF(w / 2 + dx, h / 2), 1.7, 1.7);
		}
	} else {
		// The height is 46% of the shorter side and the width is 78% of that, with the base 0.42
		// of the width left of centre and the tip 0.58 right of it. At 30 pixels high that gives a
		// triangle 13.8 tall, with its base 4.5 left and its tip 6.2 right.
		const qreal s = std::min(w, h) * 0.46;
		const qreal t = s * 0.78;
		QPainterPath triangle;
		triangle.moveTo(w / 2 - 0.42 * t, h / 2 - s / 2);
		triangle.lineTo(w / 2 + 0.58 * t, h / 2);
		triangle.lineTo(w / 2 - 0.42 * t, h / 2 + s / 2);
		triangle.closeSubpath();
		painter.setPen(
			QPen(QColor(QStringLiteral("#ffffff")), 0.8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
		painter.setBrush(QColor(QStringLiteral("#eef1f6")));
		painter.drawPath(triangle);
	}
	// Reset so that the focus ring is drawn at full strength even on a disabled button.
	painter.setOpacity(1.0);
	paintFocusRing(painter, rect(), hasFocus());
}

ReferenceMenuButton::ReferenceMenuButton(QWidget *parent) : QToolButton(parent)
{
	setAttribute(Qt::WA_Hover);
}

ReferenceMenuButton::~ReferenceMenuButton() = default;

void ReferenceMenuButton::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	paintReferenceSurface(painter, rect(), kRowTop, kRowBottom, kRowBorder, hovered(*this), isDown());
	painter.setRenderHint(QPainter::Antialiasing, true);
	painter.setOpacity(contentOpacity(*this));
	const qreal w = width();
	const qreal h = height();
	// A downward chevron 10 pixels wide and 5 tall, centred in the button.
	QPainterPath chevron;
	chevron.moveTo(w / 2 - 5, h / 2 - 2);
	chevron.lineTo(w / 2, h / 2 + 3);
	chevron.lineTo(w / 2 + 5, h / 2 - 2);
	painter.setPen(QPen(QColor(QStringLiteral("#eef1f6")), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
	painter.setBrush(Qt::NoBrush);
	painter.drawPath(chevron);
	painter.setOpacity(1.0);
	paintFocusRing(painter, rect(), hasFocus());
}

ReferenceAllButton::ReferenceAllButton(QWidget *parent) : QPushButton(parent)
{
	setAttribute(Qt::WA_Hover);
}

ReferenceAllButton::~ReferenceAllButton() = default;

void ReferenceAllButton::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	// Case-insensitive, so "Stop all" and "STOP ALL" both pick the red pill; any other text gets
	// the blue one.
	const bool stopMode = text().contains(QLatin1StringView("STOP"), Qt::CaseInsensitive);
	if (stopMode) {
		paintReferenceSurface(painter, rect(), QColor(QStringLiteral("#8d4159")),
				      QColor(QStringLiteral("#5e2738")), QColor(QStringLiteral("#d86a80")),
				      hovered(*this), isDown());
	} else {
		paintReferenceSurface(painter, rect(), QColor(QStringLiteral("#6960e8")),
				      QColor(QStringLiteral("#286ee7")), QColor(QStringLiteral("#789aff")),
				      hovered(*this), isDown());
	}
	painter.setOpacity(contentOpacity(*this));
	// The widget's own font, so a font set through its style sheet applies to the text drawn here.
	painter.setFont(font());
	painter.setPen(QColor(QStringLiteral("#f5f6ff")));
	painter.drawText(rect(), Qt::AlignCenter, text());
	painter.setOpacity(1.0);
	paintFocusRing(painter, rect(), hasFocus());
}

} // namespace vrx
