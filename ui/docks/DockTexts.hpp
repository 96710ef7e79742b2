#pragma once

#include <QColor>
#include <QString>

namespace vrx {

// Texts and colours the docks hand to Qt's own widgets, which read a tooltip as markup whenever it looks like
// markup and paint a foreground colour on whatever background the host's theme gives them.

// A tooltip that shows the text as it stands, also a target name or service message with "<b>" or "&" in it.
QString plainToolTip(const QString &text);
// The contrast of two colours as the web's accessibility guidelines measure it, from 1 (alike) to 21.
double contrastRatio(const QColor &a, const QColor &b);
// The colour, made lighter or darker in its own hue until it reads as text on the background (a contrast of
// at least 4.5); unchanged where it already does.
QColor readableOn(const QColor &colour, const QColor &background);

} // namespace vrx
