/*
 * A small round status lamp. setColor stores the colour and schedules a repaint only when it
 * differs, and paintEvent draws a soft radial glow with a brighter solid core in that colour.
 */
#include "StatusLight.hpp"

#include <QPainter>
#include <QRadialGradient>

namespace vrx {

StatusLight::StatusLight(QWidget *parent) : QWidget(parent), color_(QStringLiteral("#35e6f2"))
{
	setFixedSize(8, 8);
	setAccessibleName(QStringLiteral("Stream status indicator"));
}

StatusLight::~StatusLight() = default;

void StatusLight::setColor(const QColor &color)
{
	if (color == color_) {
		return;
	}
	color_ = color;
	update();
}

void StatusLight::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing, true);
	// Drawn in a 26 x 26 design square, whatever the widget's size.
	painter.scale(width() / 26.0, height() / 26.0);
	QColor edge = color_;
	// The glow fades out to this fully transparent copy of the colour at its rim, so the lamp has
	// no hard outer edge.
	edge.setAlpha(0);
	QRadialGradient glow(QPointF(13, 13), 13);
	glow.setColorAt(0, color_.lighter(135));
	glow.setColorAt(0.38, color_);
	glow.setColorAt(1, edge);
	painter.setPen(Qt::NoPen);
	painter.setBrush(glow);
	painter.drawEllipse(QRectF(0, 0, 26, 26));
	// The core is 11 units wide and centred on 13, like the glow. It is drawn over the glow in a
	// slightly lighter shade.
	painter.setBrush(color_.lighter(115));
	painter.drawEllipse(QRectF(7.5, 7.5, 11, 11));
}

} // namespace vrx
