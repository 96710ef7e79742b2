#pragma once

#include <QPushButton>

namespace vrx {

// A row's start and stop button: a play triangle, a stop square or three dots by its text, which is never drawn.
class ReferenceActionButton : public QPushButton {
	Q_OBJECT

public:
	explicit ReferenceActionButton(QWidget *parent);
	~ReferenceActionButton() override;

protected:
	void paintEvent(QPaintEvent *event) override;
};

} // namespace vrx
