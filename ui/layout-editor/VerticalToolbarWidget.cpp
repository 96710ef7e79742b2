/*
 * Arranges five controls owned by the editor in a grid: either one full row, or, below a width
 * threshold, a two-column compact grid with icon-only toggles and a snap check box without text.
 * The threshold is the full row's minimum width, but never below 280. updateThreshold measures it
 * at construction and after style or font changes, and each resize picks the arrangement by
 * comparing the new width with it. relayout rebuilds the grid only when the arrangement actually
 * changes.
 */
#include "VerticalToolbarWidget.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace vrx {

namespace {

// The compact form is used below at least this width, even when the full row would fit in less.
constexpr int kMinimumCompactThreshold = 280;

} // namespace

VerticalToolbarWidget::VerticalToolbarWidget(QLabel *programLabel, QCheckBox *snapCheck, QToolButton *setupToggle,
					     QToolButton *transformToggle, QToolButton *obsLinkToggle, QWidget *parent)
	: QWidget(parent),
	  programLabel_(programLabel),
	  snapCheck_(snapCheck),
	  setupToggle_(setupToggle),
	  transformToggle_(transformToggle),
	  obsLinkToggle_(obsLinkToggle),
	  grid_(new QGridLayout(this))
{
	grid_->setContentsMargins(0, 0, 0, 0);
	grid_->setHorizontalSpacing(6);
	grid_->setVerticalSpacing(2);
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	updateThreshold();
}

void VerticalToolbarWidget::relayout(bool compact)
{
	// The first call always arranges the grid. After that, a call for the arrangement already in
	// place does nothing.
	if (arranged_ && compact == compact_) {
		return;
	}
	arranged_ = true;
	compact_ = compact;
	QWidget *widgets[] = {programLabel_, snapCheck_, setupToggle_, transformToggle_, obsLinkToggle_};
	for (QWidget *widget : widgets) {
		// Every widget is taken out first, so either arrangement is added to an empty grid.
		// removeWidget leaves each widget with its parent.
		grid_->removeWidget(widget);
	}
	// Stretches left by the previous arrangement are reset, because the full row stretches only
	// column 0.
	for (int column = 0; column < 5; ++column) {
		grid_->setColumnStretch(column, 0);
	}
	const Qt::ToolButtonStyle toggleStyle = compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
	for (QToolButton *toggle : {setupToggle_, transformToggle_, obsLinkToggle_}) {
		toggle->setToolButtonStyle(toggleStyle);
	}
	if (compact) {
		// The tooltip still names the check box.
		snapCheck_->setText(QString());
		// Aligned in their cells, the fixed-size controls let the columns grow, and the label above them spans
		// the whole width; otherwise the grid keeps to the controls' widths, centred, and the label to that.
		grid_->addWidget(programLabel_, 0, 0, 1, 2);
		grid_->addWidget(snapCheck_, 1, 0, Qt::AlignLeft);
		grid_->addWidget(setupToggle_, 1, 1, Qt::AlignLeft);
		grid_->addWidget(transformToggle_, 2, 0, Qt::AlignLeft);
		grid_->addWidget(obsLinkToggle_, 2, 1, Qt::AlignLeft);
		grid_->setColumnStretch(0, 1);
		grid_->setColumnStretch(1, 1);
	} else {
		snapCheck_->setText(QStringLiteral("Snap"));
		// In the full row, the widgets fill columns 0 to 4 in constructor order, and only the
		// label's column takes spare width.
		for (int column = 0; column < 5; ++column) {
			grid_->addWidget(widgets[column], 0, column);
		}
		grid_->setColumnStretch(0, 1);
	}
	// Invalidating and then activating at once makes grid_->minimumSize report the new
	// arrangement, which updateThreshold reads straight afterwards.
	grid_->invalidate();
	grid_->activate();
	updateGeometry();
	update();
}

QSize VerticalToolbarWidget::minimumSizeHint() const
{
	// The widget accepts a width of 110 whatever the arrangement; its height follows the grid's
	// current minimum.
	return {110, grid_->minimumSize().height()};
}

void VerticalToolbarWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	relayout(event->size().width() < compactThreshold_);
}

void VerticalToolbarWidget::changeEvent(QEvent *event)
{
	QWidget::changeEvent(event);
	if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
		// The measurement is deferred with a zero-time timer, so it runs after the current event
		// has been handled.
		QTimer::singleShot(0, this, [this] { updateThreshold(); });
	}
}

void VerticalToolbarWidget::updateThreshold()
{
	// The full row is arranged first so it can be measured. For example, a row needing 350 pixels
	// gives a threshold of 350, and one needing 250 gives 280. The arrangement for the current
	// width is then restored.
	relayout(false);
	compactThreshold_ = std::max(grid_->minimumSize().width(), kMinimumCompactThreshold);
	relayout(width() < compactThreshold_);
}

} // namespace vrx
