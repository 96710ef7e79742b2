// Draws the service badges and the main dock's menu button of data/ui: simple shapes in each service's colour,
// made for this module. Run it with the folder to write into (data/ui) after changing a drawing, and commit the
// pictures it writes.
#include <ui/docks/GearPainting.hpp>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QTextStream>

namespace {

QImage canvas(int width, int height)
{
	QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::transparent);
	return image;
}

void roundedTile(QPainter &painter, const QRectF &rect, const QColor &colour, qreal radius)
{
	painter.setPen(Qt::NoPen);
	painter.setBrush(colour);
	painter.drawRoundedRect(rect, radius, radius);
}

// A red rounded tile with a white play mark, in the cell the badge reads (147, 45, 117 x 88) of a sheet that
// also holds a grey variant.
QImage youtubeSheet()
{
	QImage image = canvas(294, 178);
	QPainter painter(&image);
	painter.setRenderHint(QPainter::Antialiasing);
	const auto tile = [&painter](const QRectF &cell, const QColor &colour) {
		const QRectF body = cell.adjusted(4, 10, -4, -10);
		roundedTile(painter, body, colour, 18);
		const QPointF c = body.center();
		QPolygonF play(
			{QPointF(c.x() - 12, c.y() - 16), QPointF(c.x() + 18, c.y()), QPointF(c.x() - 12, c.y() + 16)});
		painter.setBrush(Qt::white);
		painter.drawPolygon(play);
	};
	tile(QRectF(147, 45, 117, 88), QColor(0xe5, 0x2d, 0x27));
	tile(QRectF(15, 45, 117, 88), QColor(0x6b, 0x72, 0x7a));
	return image;
}

// A purple rounded tile with a white speech bubble.
QImage twitchBadge()
{
	QImage image = canvas(64, 64);
	QPainter painter(&image);
	painter.setRenderHint(QPainter::Antialiasing);
	roundedTile(painter, QRectF(2, 2, 60, 60), QColor(0x91, 0x46, 0xff), 14);
	QPainterPath bubble;
	bubble.addRoundedRect(QRectF(14, 15, 36, 26), 7, 7);
	QPolygonF tail({QPointF(22, 39), QPointF(22, 50), QPointF(33, 39)});
	bubble.addPolygon(tail);
	painter.setBrush(Qt::white);
	painter.drawPath(bubble.simplified());
	painter.setBrush(QColor(0x91, 0x46, 0xff));
	painter.drawEllipse(QPointF(25, 28), 3.5, 3.5);
	painter.drawEllipse(QPointF(39, 28), 3.5, 3.5);
	return image;
}

// A green rounded tile with a dark K made of blocks.
QImage kickBadge()
{
	QImage image = canvas(96, 96);
	QPainter painter(&image);
	painter.setRenderHint(QPainter::Antialiasing);
	roundedTile(painter, QRectF(3, 3, 90, 90), QColor(0x53, 0xfc, 0x18), 20);
	painter.setBrush(QColor(0x0b, 0x0e, 0x0f));
	painter.drawRect(QRectF(26, 22, 14, 52));
	painter.drawPolygon(
		QPolygonF({QPointF(40, 44), QPointF(58, 22), QPointF(74, 22), QPointF(50, 50), QPointF(40, 56)}));
	painter.drawPolygon(QPolygonF({QPointF(46, 46), QPointF(74, 74), QPointF(58, 74), QPointF(40, 56)}));
	return image;
}

// A dark rounded tile with a note, its outline offset in cyan and pink.
QImage tiktokBadge()
{
	QImage image = canvas(64, 64);
	QPainter painter(&image);
	painter.setRenderHint(QPainter::Antialiasing);
	roundedTile(painter, QRectF(2, 2, 60, 60), QColor(0x12, 0x12, 0x16), 14);
	const auto note = [&painter](const QPointF &offset, const QColor &colour) {
		painter.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
		painter.setBrush(Qt::NoBrush);
		painter.drawLine(QPointF(36, 14) + offset, QPointF(36, 42) + offset);
		painter.drawLine(QPointF(36, 14) + offset, QPointF(46, 19) + offset);
		painter.setPen(Qt::NoPen);
		painter.setBrush(colour);
		painter.drawEllipse(QRectF(21, 36, 16, 12).translated(offset));
	};
	note(QPointF(-2, -1), QColor(0x2a, 0xe8, 0xe8));
	note(QPointF(2, 1), QColor(0xfe, 0x3a, 0x6a));
	note(QPointF(0, 0), Qt::white);
	return image;
}

// The main dock's menu button: a light gear with a dark hub on a dark rounded tile with a cyan rim.
QImage settingsButton()
{
	QImage image = canvas(88, 88);
	QPainter painter(&image);
	painter.setRenderHint(QPainter::Antialiasing);
	QLinearGradient fill(0, 4, 0, 84);
	fill.setColorAt(0, QColor(0x24, 0x2e, 0x35));
	fill.setColorAt(1, QColor(0x0d, 0x12, 0x15));
	painter.setPen(QPen(QColor(0x35, 0xb8, 0xc4), 4));
	painter.setBrush(fill);
	painter.drawRoundedRect(QRectF(4, 4, 80, 80), 18, 18);
	painter.translate(44, 44);
	vrx::paintGear(painter);
	return image;
}

} // namespace

int main(int argc, char **argv)
{
	QTextStream err(stderr);
	if (argc != 2) {
		err << "usage: vrx-draw-platform-logos FOLDER\n";
		return 2;
	}
	const QDir folder(QString::fromLocal8Bit(argv[1]));
	const struct {
		const char *name;
		QImage image;
	} logos[] = {{"youtube-icons-2x.png", youtubeSheet()},
		     {"twitch-glitch-purple.png", twitchBadge()},
		     {"kick-icon-green.png", kickBadge()},
		     {"tiktok-personal.png", tiktokBadge()},
		     {"settings-button.png", settingsButton()}};
	for (const auto &logo : logos) {
		const QString path = folder.filePath(QString::fromLatin1(logo.name));
		if (!logo.image.save(path, "PNG")) {
			err << "cannot write " << path << "\n";
			return 1;
		}
	}
	return 0;
}
