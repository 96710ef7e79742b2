#pragma once

#include <ui/docks/DockTexts.hpp>
#include <ui/docks/HostStreamControl.hpp>
#include <ui/docks/RowStateLabel.hpp>
#include <ui/target-editor/TargetEditDialog.hpp>
#include <ui/target-editor/TargetEditTexts.hpp>

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include <QColor>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace vrx::testing {

// Pictures of what the tests drew, kept for a person to look at.
inline QString saveDockArtifact(const QPixmap &picture, const QString &name)
{
	const QString folder = QStringLiteral(VRX_BINARY_DIR "/artifacts/ui-docks");
	QDir().mkpath(folder);
	const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
	picture.save(path);
	return path;
}

// What a user reads in a tooltip: Qt shows a text that looks like markup as markup.
inline QString shownToolTip(const QString &toolTip)
{
	QTextDocument document;
	if (Qt::mightBeRichText(toolTip)) {
		document.setHtml(toolTip);
	} else {
		document.setPlainText(toolTip);
	}
	return document.toPlainText();
}

// Whether a row's state line that does not show its whole text ends in an ellipsis and leads its tooltip with
// the whole text.
inline bool elidesWithWholeToolTip(const QLabel *label)
{
	const auto *state = qobject_cast<const RowStateLabel *>(label);
	return state && state->shownText().endsWith(QChar(0x2026)) &&
	       shownToolTip(state->toolTip()).startsWith(state->text());
}

// The first label the widget shows whose text its layout has not given the room, as "text: width of needed";
// empty when every label shows its whole text, or shortens it with the whole text in its tooltip.
inline QString cutLabelText(QWidget *widget)
{
	for (const QLabel *label : widget->findChildren<QLabel *>()) {
		const int needed = label->fontMetrics().horizontalAdvance(label->text());
		// A pixel or two of the last letter's spacing may stand outside.
		if (label->isVisibleTo(widget) && label->contentsRect().width() + 2 < needed &&
		    !elidesWithWholeToolTip(label)) {
			return QStringLiteral("%1: %2 of %3")
				.arg(label->text())
				.arg(label->contentsRect().width())
				.arg(needed);
		}
	}
	return QString();
}

// Waits until the widget's layouts have given every label it shows the room for its whole text, as a user sees
// it once the event loop has run; true when they have. Pictures are taken after this.
inline bool waitForWholeTexts(QWidget *widget, int timeoutMs = 10000)
{
	return QTest::qWaitFor([widget] { return cutLabelText(widget).isEmpty(); }, timeoutMs);
}

// The strongest contrast a pixel of the area has with the background: that of the text drawn there, where its
// strokes are full.
inline double textContrast(const QImage &picture, const QRect &area, const QColor &background)
{
	double strongest = 1.0;
	for (int y = area.top(); y <= area.bottom(); ++y) {
		for (int x = area.left(); x <= area.right(); ++x) {
			strongest = std::max(strongest, contrastRatio(picture.pixelColor(x, y), background));
		}
	}
	return strongest;
}

// Each channel within the tolerance.
inline bool closeColour(const QColor &a, const QColor &b, int tolerance = 12)
{
	return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
	       std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline QString colourText(const QColor &colour)
{
	return colour.name(QColor::HexArgb);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
	explicit PaintCounter(QObject *watched) : QObject(watched) { watched->installEventFilter(this); }
	int count = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		count += event->type() == QEvent::Paint ? 1 : 0;
		return false;
	}
};

// The host's own stream, as the test makes it answer. A start or stop is only recorded; the test reports the
// outcome, as the host's streaming events would.
class FakeHostStreamControl final : public HostStreamControl {
public:
	bool streamingActive() const override { return active; }
	OBSServiceAutoRelease acquireStreamingService() const override
	{
		return service ? obs_service_get_ref(service) : nullptr;
	}
	void startStreaming() override { ++starts; }
	void stopStreaming() override { ++stops; }

	bool active = false;
	OBSService service;
	int starts = 0;
	int stops = 0;
};

// Answers the modal windows that an action opens in its own event loop: a target dialog is handed to the test's
// function, which fills it and says whether to save; a message box is recorded and answered with the button given.
class ModalAnswerer : public QObject {
public:
	struct Box {
		QString title;
		QString text;
		Qt::TextFormat format = Qt::AutoText;
	};

	explicit ModalAnswerer(std::function<bool(TargetEditDialog &)> fillDialog = {},
			       QMessageBox::StandardButton boxAnswer = QMessageBox::Ok)
		: fillDialog_(std::move(fillDialog)),
		  boxAnswer_(boxAnswer)
	{
		poll_.setInterval(10);
		connect(&poll_, &QTimer::timeout, this, &ModalAnswerer::answer);
		poll_.start();
	}

	QList<Box> boxes;
	int dialogs = 0;

private:
	void answer()
	{
		QWidget *modal = QApplication::activeModalWidget();
		if (auto *box = qobject_cast<QMessageBox *>(modal)) {
			boxes.append({box->windowTitle(), box->text(), box->textFormat()});
			box->done(boxAnswer_);
		} else if (auto *dialog = qobject_cast<TargetEditDialog *>(modal)) {
			++dialogs;
			if (fillDialog_ && fillDialog_(*dialog)) {
				dialog->accept();
			} else {
				dialog->reject();
			}
		}
	}

	std::function<bool(TargetEditDialog &)> fillDialog_;
	QMessageBox::StandardButton boxAnswer_;
	QTimer poll_;
};

// The field of the form row with that label.
template<typename Field> Field *dialogField(QWidget *dialog, const QString &labelText)
{
	for (QFormLayout *form : dialog->findChildren<QFormLayout *>()) {
		for (int row = 0; row < form->rowCount(); ++row) {
			QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole);
			auto *labelWidget = label ? qobject_cast<QLabel *>(label->widget()) : nullptr;
			if (labelWidget && labelWidget->text() == labelText) {
				QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
				return qobject_cast<Field *>(field->widget() ? field->widget()
									     : field->layout()->itemAt(0)->widget());
			}
		}
	}
	return nullptr;
}

// Types a manual RTMP target into the dialog as a user would.
inline void typeManualTarget(TargetEditDialog &dialog, const QString &name, const QString &server, const QString &key)
{
	auto *platform = dialog.findChild<QComboBox *>(QStringLiteral("vrxTargetPlatform"));
	platform->setCurrentIndex(platform->findData(QStringLiteral("custom")));
	dialogField<QLineEdit>(&dialog, targetEditText(EditText::Name))->setText(name);
	dialog.findChild<QLineEdit *>(QStringLiteral("vrxTargetServer"))->setText(server);
	dialog.findChild<QLineEdit *>(QStringLiteral("vrxTargetStreamKey"))->setText(key);
}

} // namespace vrx::testing
