#pragma once

#include <QToolButton>

namespace vrx {

// A row's menu button, drawn as a chevron.
class ReferenceMenuButton : public QToolButton {
	Q_OBJECT

public:
	explicit ReferenceMenuButton(QWidget *parent);
	~ReferenceMenuButton() override;

protected:
	void paintEvent(QPaintEvent *event) override;
};

} // namespace vrx
