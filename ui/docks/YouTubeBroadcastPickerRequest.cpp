/*
 * Turns a list of YouTube liveBroadcasts resources into one picker request of parallel label and
 * id lists. makeYouTubeBroadcastPickerRequest asks youtubeBroadcastLabel for each entry's label,
 * and youtubeBroadcastLabel asks youtubePrivacyDisplayName for the privacy word. Entries without
 * an id are skipped before either list grows, so a label and its id always share an index.
 */
#include "YouTubeBroadcastPickerRequest.hpp"

#include <QDateTime>

namespace vrx {

YouTubeBroadcastPickerRequest makeYouTubeBroadcastPickerRequest(const QString &targetId, quint64 sessionSerial,
								quint64 selectionGeneration,
								const QJsonArray &broadcasts)
{
	// The label and id lists start empty; the target id and the two serials are stored as passed.
	YouTubeBroadcastPickerRequest request{targetId, sessionSerial, selectionGeneration, {}, {}};
	for (const QJsonValue &value : broadcasts) {
		const QJsonObject broadcast = value.toObject();
		const QString id = broadcast.value(QLatin1StringView("id")).toString().trimmed();
		if (id.isEmpty()) {
			continue;
		}
		QString label = youtubeBroadcastLabel(broadcast);
		// A repeated label gets the last eight characters of its id, so two broadcasts titled
		// "Show" with ids ending "12345678" and "87654321" show as "Show" and "Show [87654321]";
		// an id shorter than eight is added whole.
		if (request.labels.contains(label)) {
			label += QStringLiteral(" [%1]").arg(id.right(8));
		}
		request.labels.append(label);
		request.broadcastIds.append(id);
	}
	return request;
}

QString youtubeBroadcastLabel(const QJsonObject &broadcast)
{
	const QJsonObject snippet = broadcast.value(QLatin1StringView("snippet")).toObject();
	const QJsonObject status = broadcast.value(QLatin1StringView("status")).toObject();
	QString title = snippet.value(QLatin1StringView("title")).toString().trimmed();
	if (title.isEmpty()) {
		title = QStringLiteral("タイトルなし");
	}
	QStringList details;
	// A missing or unparsable scheduledStartTime gives an invalid time and adds no detail.
	const QDateTime scheduled = QDateTime::fromString(
		snippet.value(QLatin1StringView("scheduledStartTime")).toString(), Qt::ISODateWithMs);
	if (scheduled.isValid()) {
		// Month and day without leading zeros, then the 24-hour time, in the machine's local zone.
		details.append(scheduled.toLocalTime().toString(QStringLiteral("M/d HH:mm")));
	}
	const QString privacy = youtubePrivacyDisplayName(status.value(QLatin1StringView("privacyStatus")).toString());
	if (!privacy.isEmpty()) {
		details.append(privacy);
	}
	if (details.isEmpty()) {
		return title;
	}
	// The title, a dash, then the details joined by " / "; with no details the bare title is
	// returned.
	return QStringLiteral("%1 — %2").arg(title, details.join(QStringLiteral(" / ")));
}

QString youtubePrivacyDisplayName(const QString &privacyStatus)
{
	if (privacyStatus == QLatin1StringView("public")) {
		return QStringLiteral("公開");
	}
	if (privacyStatus == QLatin1StringView("unlisted")) {
		return QStringLiteral("限定公開");
	}
	if (privacyStatus == QLatin1StringView("private")) {
		return QStringLiteral("非公開");
	}
	// Any other status, the empty one included, is returned unchanged, and an empty result adds no
	// detail.
	return privacyStatus;
}

} // namespace vrx
