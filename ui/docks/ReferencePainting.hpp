#pragma once

#include <engine/OutputRecords.hpp>

#include <core/OutputTarget.hpp>

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace vrx {

class PlatformBadge;

// The drawing the row widgets share. Each sets up the painter state it needs and leaves it changed.

// The largest rectangle of the content's aspect ratio that fits in the box, centred in it.
QRectF fitRectCentered(const QSizeF &contentSize, const QRectF &box);
// The rounded gradient body of the three buttons.
void paintReferenceSurface(QPainter &painter, const QRect &rect, const QColor &top, const QColor &bottom,
			   const QColor &border, bool hovered, bool pressed);
void paintFocusRing(QPainter &painter, const QRect &rect, bool focused);
// Badges without a logo, in the badge's 30 x 30 pixels.
void paintBadgePlate(QPainter &painter);
void paintLetterBadge(const PlatformBadge &badge, QPainter &painter);
void paintBadgeGlyph(QPainter &painter, const QString &glyph);
void paintNoteBadge(const PlatformBadge &badge, QPainter &painter);

// The style sheets of a row's primary action and of the all-streams toggle.
QString primaryActionStyle(const OutputTarget &target, const TargetRuntimeStatus &runtime, bool disabled);
QString allStreamsToggleStyle(bool stopMode);

} // namespace vrx
