#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace vrx {

// The gear of the main dock's menu button, about 58 units across, centred on the painter's origin: the button
// paints it when its picture is missing, and the picture's generator (tools/DrawPlatformLogos.cpp) draws the same.
inline void paintGear(QPainter &painter)
{
	painter.setPen(Qt::NoPen);
	painter.setBrush(QColor(0xd4, 0xdb, 0xe0));
	for (int tooth = 0; tooth < 8; ++tooth) {
		painter.save();
		painter.rotate(tooth * 45.0);
		painter.drawRoundedRect(QRectF(-5.5, -29, 11, 17), 2, 2);
		painter.restore();
	}
	painter.drawEllipse(QRectF(-20, -20, 40, 40));
	painter.setBrush(QColor(0x15, 0x1c, 0x20));
	painter.drawEllipse(QRectF(-8, -8, 16, 16));
}

} // namespace vrx
