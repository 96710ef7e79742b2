#pragma once

#include <QLabel>

namespace vrx {

// A one-line label that, when narrower than its text, draws the text shortened in the middle, so that both its
// start and its end stay readable ("Vertical Pro…: Main Scene"). text() keeps the whole text.
class ElidedLabel : public QLabel {
	Q_OBJECT

public:
	explicit ElidedLabel(QWidget *parent = nullptr);

	// The text as drawn at the label's current width.
	QString shownText() const;

protected:
	void paintEvent(QPaintEvent *event) override;
};

} // namespace vrx
