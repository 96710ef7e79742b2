#pragma once

#include <QLabel>
#include <QString>

namespace vrx {

// The state line of a stream row. When the row is too narrow for its text, the line ends in an ellipsis and its
// tooltip leads with the whole text, so that nothing is cut off unseen; text() keeps the whole text. Always plain
// text: state texts carry names and messages of services.
class RowStateLabel : public QLabel {
	Q_OBJECT

public:
	explicit RowStateLabel(QWidget *parent = nullptr);

	// The text and what its tooltip says about it (empty for nothing).
	void setState(const QString &text, const QString &detail);
	// The text as drawn at the label's current width.
	QString shownText() const;

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	void updateToolTip();

	QString detail_;
};

} // namespace vrx
