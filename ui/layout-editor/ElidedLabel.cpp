/*
 * Draws the label's plain text itself, shortened in the middle to the contents width, while QLabel
 * keeps the full text.
 */
#include "ElidedLabel.hpp"

#include <QPainter>
#include <QStyle>

namespace vrx {

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
	setTextFormat(Qt::PlainText);
}

QString ElidedLabel::shownText() const
{
	return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
			      foregroundRole());
}

} // namespace vrx
