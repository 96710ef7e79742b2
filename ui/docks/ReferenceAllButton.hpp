#pragma once

#include <QPushButton>

namespace vrx {

// The START ALL / STOP ALL toggle: a pill in the colours of its mode with its text.
class ReferenceAllButton : public QPushButton {
	Q_OBJECT

public:
	explicit ReferenceAllButton(QWidget *parent);
	~ReferenceAllButton() override;

protected:
	void paintEvent(QPaintEvent *event) override;
};

} // namespace vrx
