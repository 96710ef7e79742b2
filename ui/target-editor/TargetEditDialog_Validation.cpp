// Save: the form is checked as the record it would produce.
#include "TargetEditDialog.hpp"

#include "TargetEditTexts.hpp"

#include <core/Log.hpp>
#include <core/TargetValidation.hpp>

#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>

namespace vrx {

// Closes the dialog only when the record built from the form validates. Otherwise it focuses the
// field the validator's message points to and shows a translated warning, and the dialog stays
// open.
void TargetEditDialog::accept()
{
	logInfo(QStringLiteral("Target edit accept begin"));
	QString message;
	if (validateForm(&message)) {
		QDialog::accept();
		logInfo(QStringLiteral("Target edit accept end"));
		return;
	}
	logWarning(QStringLiteral("Target edit validation failed: %1").arg(message));
	if (QWidget *field = focusWidgetFor(message)) {
		// The field may sit in the closed advanced panel; the user must see where to look.
		if (advancedPanel_->isAncestorOf(field)) {
			advancedToggle_->setChecked(true);
		}
		field->setFocus(Qt::OtherFocusReason);
	}
	QMessageBox box(QMessageBox::Warning, targetEditText(EditText::ValidationTitle), validationMessage(message),
			QMessageBox::Ok, this);
	box.setDefaultButton(static_cast<QPushButton *>(nullptr));
	box.exec();
}

// message receives validateTarget's English sentence, which accept maps to a field and to a
// translated text.
bool TargetEditDialog::validateForm(QString *message)
{
	OutputTarget target;
	writeTarget(target);
	return validateTarget(target, message, false);
}

// Matching is by the validator's exact English wording or by prefix, so a reworded validator
// message no longer finds its field. Unmatched messages return nullptr, and focus stays where it
// was.
QWidget *TargetEditDialog::focusWidgetFor(const QString &validatorMessage) const
{
	if (validatorMessage.startsWith(QLatin1StringView("Server URL")) ||
	    validatorMessage.startsWith(QLatin1StringView("The legacy generic RTMP URL"))) {
		return serverEdit_;
	}
	if (validatorMessage == QLatin1StringView("Stream key is empty.")) {
		return streamKeyEdit_;
	}
	if (validatorMessage == QLatin1StringView("Fixed scene mode needs an OBS scene.")) {
		return sceneEdit_;
	}
	return nullptr;
}

QString TargetEditDialog::validationMessage(const QString &validatorMessage) const
{
	// Each sentence must equal validateTarget's message character for character. An unmatched
	// message is shown untranslated, as the validator wrote it.
	static const std::pair<const char *, ModuleText> texts[] = {
		{"Login mode does not match the selected platform.", EditText::ValidationAuthMode},
		{"Server URL is empty.", EditText::ValidationServerEmpty},
		{"Server URL must start with rtmp:// or rtmps://.", EditText::ValidationServerScheme},
		{"Server URL must include a host name.", EditText::ValidationServerHost},
		{"The legacy generic RTMP URL cannot be used. Paste the server URL issued for this stream.",
		 EditText::ValidationLegacyUrl},
		{"Stream key is empty.", EditText::ValidationStreamKey},
		{"Reconnect settings are invalid.", EditText::ValidationReconnect},
		{"Encoder settings are outside the supported range.", EditText::ValidationEncoder},
		{"Fixed scene mode needs an OBS scene.", EditText::ValidationFixedScene},
	};
	for (const auto &[sentence, text] : texts) {
		if (validatorMessage == QLatin1StringView(sentence)) {
			return targetEditText(text);
		}
	}
	return validatorMessage;
}

} // namespace vrx
