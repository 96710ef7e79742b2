#include "DockTexts.hpp"

#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vrx {

namespace {

constexpr double kReadableContrast = 4.5;
constexpr double kLightnessStep = 0.01;

double channelLuminance(double value)
{
	return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &colour)
{
	return 0.2126 * channelLuminance(colour.redF()) + 0.7152 * channelLuminance(colour.greenF()) +
	       0.0722 * channelLuminance(colour.blueF());
}

} // namespace

QString plainToolTip(const QString &text)
{
	// A text Qt would not take for markup is shown as it stands already; the others are escaped, their blanks
	// kept as blanks.
	return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

double contrastRatio(const QColor &a, const QColor &b)
{
	const double first = relativeLuminance(a);
	const double second = relativeLuminance(b);
	return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readableOn(const QColor &colour, const QColor &background)
{
	if (contrastRatio(colour, background) >= kReadableContrast) {
		return colour;
	}
	// Towards the end of the scale that stands further from the background.
	const double towards = contrastRatio(Qt::black, background) > contrastRatio(Qt::white, background)
				       ? -kLightnessStep
				       : kLightnessStep;
	const QColor hsl = colour.toHsl();
	QColor candidate = colour;
	for (double lightness = hsl.lightnessF(); lightness >= 0.0 && lightness <= 1.0; lightness += towards) {
		candidate = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(lightness), colour.alphaF());
		if (contrastRatio(candidate, background) >= kReadableContrast) {
			return candidate;
		}
	}
	return towards < 0 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace vrx
