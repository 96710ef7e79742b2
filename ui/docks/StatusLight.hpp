#pragma once

#include <QColor>
#include <QWidget>

namespace vrx {

// A glowing round lamp in the row's state colour.
class StatusLight : public QWidget {
	Q_OBJECT

public:
	explicit StatusLight(QWidget *parent);
	~StatusLight() override;

	// Repaints only when the colour changes.
	void setColor(const QColor &color);
	QColor color() const { return color_; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	QColor color_;
};

} // namespace vrx
