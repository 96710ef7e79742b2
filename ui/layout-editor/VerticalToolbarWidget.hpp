#pragma once

#include <QWidget>

class QCheckBox;
class QEvent;
class QGridLayout;
class QLabel;
class QResizeEvent;
class QToolButton;

namespace vrx {

// The layout editor's toolbar: the program label, the snap check box and the three panel toggles in one row, or,
// when the dock is too narrow for that row, in a compact grid of icons. The widgets belong to the editor.
class VerticalToolbarWidget : public QWidget {
	Q_OBJECT

public:
	VerticalToolbarWidget(QLabel *programLabel, QCheckBox *snapCheck, QToolButton *setupToggle,
			      QToolButton *transformToggle, QToolButton *obsLinkToggle, QWidget *parent);

	void relayout(bool compact);
	bool isCompact() const { return compact_; }
	int compactThreshold() const { return compactThreshold_; }
	QSize minimumSizeHint() const override;

protected:
	void resizeEvent(QResizeEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	// The full row's minimum width, measured again whenever the style or the font changes.
	void updateThreshold();

	QLabel *programLabel_;
	QCheckBox *snapCheck_;
	QToolButton *setupToggle_;
	QToolButton *transformToggle_;
	QToolButton *obsLinkToggle_;
	QGridLayout *grid_;
	bool arranged_ = false;
	bool compact_ = false;
	int compactThreshold_ = 280;
};

} // namespace vrx
