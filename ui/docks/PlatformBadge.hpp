#pragma once

#include <QString>
#include <QToolButton>

namespace vrx {

// Which service a row streams to: the service's logo, or a lettered plate. YouTube and Twitch badges are links
// to the service's dashboard; every other badge lets clicks through to the row beneath it and takes no focus.
class PlatformBadge : public QToolButton {
	Q_OBJECT

public:
	PlatformBadge(const QString &platformId, const QString &name, QWidget *parent);
	~PlatformBadge() override;

	// Repaints only when the key or the letters change.
	void setPlatform(const QString &platformId, const QString &name);
	QString platformKey() const { return platformKey_; }
	// Up to three letters of the name, upper-cased; "?" for a blank name.
	QString fallbackText() const { return fallbackText_; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	QString platformKey_;
	QString fallbackText_;
};

// The badge key of a platform id: the id trimmed and lower-cased, except that a custom or blank platform named
// TikTok counts as "tiktok".
QString badgePlatformKey(const QString &platformId, const QString &name);
// The platform a service's free texts (title, server, type) name; "custom" when none.
QString channelLabel(const QString &first, const QString &second, const QString &third);
QString platformLinkText(const PlatformBadge &badge);
// Empty for a badge that is no link.
QString platformDashboardTooltip(const PlatformBadge &badge);
// Opens the dashboard of a link badge in the system browser; nothing for any other badge.
void openPlatformDashboard(const PlatformBadge &badge);

} // namespace vrx
