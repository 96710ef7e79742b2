/*
 * Shows a row's state text, elided at the label's current width, and rebuilds the tooltip whenever
 * the text, width, font or style changes what fits.
 */
#include "RowStateLabel.hpp"
#include "DockTexts.hpp"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace vrx {

RowStateLabel::RowStateLabel(QWidget *parent) : QLabel(parent)
{
	setTextFormat(Qt::PlainText);
}

void RowStateLabel::setState(const QString &text, const QString &detail)
{
	setText(text);
	detail_ = detail;
	updateToolTip();
}

QString RowStateLabel::shownText() const
{
	// Elided with the label's own font at its contents width; the result equals text() when the
	// whole text fits.
	return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void RowStateLabel::paintEvent(QPaintEvent *event)
{
	const QString shown = shownText();
	// The label's own drawing, where the text fits, keeps a selection visible.
	if (shown == text()) {
		QLabel::paintEvent(event);
		return;
	}
	QPainter painter(this);
	// Draws the elided string with the label's alignment, palette and enabled state.
	style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown,
			      foregroundRole());
}

void RowStateLabel::resizeEvent(QResizeEvent *event)
{
	QLabel::resizeEvent(event);
	updateToolTip();
}

void RowStateLabel::changeEvent(QEvent *event)
{
	QLabel::changeEvent(event);
	// A style sheet sets the font after the text.
	if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
		updateToolTip();
	}
}

void RowStateLabel::updateToolTip()
{
	QString toolTip = detail_;
	if (shownText() != text()) {
		// When the text is elided, the whole text leads the tooltip. The detail follows on a
		// second line unless it is empty or the same as the text; for example, "Reconnecting" with
		// the detail "Server closed" gives two lines.
		toolTip = detail_.isEmpty() || detail_ == text() ? text() : text() + QLatin1Char('\n') + detail_;
	}
	setToolTip(plainToolTip(toolTip));
}

} // namespace vrx
