/*
 * A 30 px platform badge that draws a logo and, for YouTube and Twitch only, acts as a link to the
 * platform's dashboard. `setPlatform` normalises the key through `badgePlatformKey` and then sets
 * the cursor, mouse handling, focus, accessible name and tooltip from it. `paintEvent` picks a
 * logo by key, with drawn fallbacks when a pixmap is missing. `channelLabel` maps free text to the
 * same keys.
 */
#include "PlatformBadge.hpp"
#include "PlatformLogos.hpp"
#include "ReferencePainting.hpp"

#include <QDesktopServices>
#include <QPainter>
#include <QUrl>

namespace vrx {

namespace {

// The lower-case keys that badge keys and channel labels are compared against.
const QString kYouTube = QStringLiteral("youtube");
const QString kTwitch = QStringLiteral("twitch");
const QString kKick = QStringLiteral("kick");
const QString kTikTok = QStringLiteral("tiktok");

// Only these two keys open a dashboard; every other badge is decorative.
bool isLinkKey(const QString &key)
{
	return key == kYouTube || key == kTwitch;
}

// Draws the whole pixmap fitted into the badge shrunk by the margins; false for a null pixmap.
bool drawLogo(QPainter &painter, const QRect &rect, const QPixmap &pixmap, const QMarginsF &margins)
{
	if (pixmap.isNull()) {
		return false;
	}
	const QRectF box = QRectF(rect).marginsRemoved(margins);
	painter.drawPixmap(fitRectCentered(pixmap.size(), box), pixmap, QRectF(pixmap.rect()));
	return true;
}

} // namespace

PlatformBadge::PlatformBadge(const QString &platformId, const QString &name, QWidget *parent) : QToolButton(parent)
{
	setFixedSize(30, 30);
	setAutoRaise(true);
	setStyleSheet(QStringLiteral("QToolButton { border: 0; background: transparent; padding: 0; }"));
	// For keys without a dashboard, `openPlatformDashboard` returns at once, and `setPlatform`
	// also makes those badges ignore the mouse.
	connect(this, &QToolButton::clicked, this, [this] { openPlatformDashboard(*this); });
	setPlatform(platformId, name);
}

PlatformBadge::~PlatformBadge() = default;

void PlatformBadge::setPlatform(const QString &platformId, const QString &name)
{
	const QString key = badgePlatformKey(platformId, name);
	const QString trimmedName = name.trimmed();
	// Up to three characters of the trimmed name, upper-cased, with "?" for a blank name; "my
	// server" gives "MY " including the space.
	const QString letters = trimmedName.isEmpty() ? QStringLiteral("?") : trimmedName.left(3).toUpper();
	// When neither key nor letters changed, it skips the state updates and repaint.
	if (key == platformKey_ && letters == fallbackText_) {
		return;
	}
	platformKey_ = key;
	fallbackText_ = letters;
	const bool link = isLinkKey(key);
	setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
	// A decorative badge lets mouse events pass to the widget beneath and takes no keyboard focus.
	setAttribute(Qt::WA_TransparentForMouseEvents, !link);
	setFocusPolicy(link ? Qt::StrongFocus : Qt::NoFocus);
	setAccessibleName(platformLinkText(*this));
	setToolTip(platformDashboardTooltip(*this));
	update();
}

void PlatformBadge::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing, true);
	const QRect area = rect();
	// A null YouTube or Twitch pixmap falls through to the letter badge. Kick and TikTok have
	// their own drawn fallbacks.
	if (platformKey_ == kYouTube && !youtubeIconPixmap().isNull()) {
		// The badge cell of the sprite sheet.
		const QRectF source(147, 45, 117, 88);
		painter.drawPixmap(fitRectCentered(source.size(), QRectF(area)), youtubeIconPixmap(), source);
		return;
	}
	if (platformKey_ == kTwitch && drawLogo(painter, area, twitchIconPixmap(), QMarginsF(3, 2, 3, 2))) {
		return;
	}
	if (platformKey_ == kKick) {
		if (!drawLogo(painter, area, kickBadgePixmap(), QMarginsF(3, 2, 3, 2))) {
			paintBadgePlate(painter);
			paintBadgeGlyph(painter, QStringLiteral("K"));
		}
		return;
	}
	if (platformKey_ == kTikTok) {
		if (!drawLogo(painter, area, tiktokIconPixmap(), QMarginsF(3, 3, 3, 3))) {
			paintNoteBadge(*this, painter);
		}
		return;
	}
	paintLetterBadge(*this, painter);
}

// Trims and lower-cases the id. An empty or "custom" id whose trimmed name is "TikTok" in any case
// becomes the TikTok key, so (" Custom ", "tiktok ") gives "tiktok".
QString badgePlatformKey(const QString &platformId, const QString &name)
{
	const QString key = platformId.trimmed().toLower();
	if ((key.isEmpty() || key == QLatin1StringView("custom")) &&
	    name.trimmed().compare(QLatin1StringView("TikTok"), Qt::CaseInsensitive) == 0) {
		return kTikTok;
	}
	return key;
}

QString channelLabel(const QString &first, const QString &second, const QString &third)
{
	// Joins the three texts in lower case and tests substrings in order, so the first match wins.
	// Text with both "twitch" and "youtube" gives Twitch, "google" gives YouTube, and "kickoff"
	// gives Kick.
	const QString text = QStringLiteral("%1 %2 %3").arg(first, second, third).toLower();
	const auto has = [&text](const char *word) {
		return text.contains(QLatin1StringView(word));
	};
	if (has("twitch")) {
		return kTwitch;
	}
	if (has("youtube") || has("youtu.be") || has("google")) {
		return kYouTube;
	}
	if (has("kick")) {
		return kKick;
	}
	if (has("tiktok")) {
		return kTikTok;
	}
	return QStringLiteral("custom");
}

QString platformLinkText(const PlatformBadge &badge)
{
	const QString key = badge.platformKey();
	if (key == kYouTube) {
		return QStringLiteral("YouTube - open YouTube Studio");
	}
	if (key == kTwitch) {
		return QStringLiteral("Twitch - open Creator Dashboard");
	}
	if (key == kKick) {
		return QStringLiteral("Kick platform");
	}
	if (key == kTikTok) {
		return QStringLiteral("TikTok platform");
	}
	// Other keys use the badge's letters, so a badge showing "MY " reads "MY  platform".
	return QStringLiteral("%1 platform").arg(badge.fallbackText());
}

QString platformDashboardTooltip(const PlatformBadge &badge)
{
	const QString key = badge.platformKey();
	if (key == kYouTube) {
		return QStringLiteral("Open YouTube Studio");
	}
	if (key == kTwitch) {
		return QStringLiteral("Open Twitch Creator Dashboard");
	}
	// Empty for badges that do not link anywhere.
	return QString();
}

void openPlatformDashboard(const PlatformBadge &badge)
{
	const QString key = badge.platformKey();
	QString address;
	if (key == kYouTube) {
		address = QStringLiteral("https://studio.youtube.com/");
	} else if (key == kTwitch) {
		address = QStringLiteral("https://dashboard.twitch.tv/");
	} else {
		return;
	}
	// Tolerant parsing accepts the fixed addresses as written.
	QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

} // namespace vrx
