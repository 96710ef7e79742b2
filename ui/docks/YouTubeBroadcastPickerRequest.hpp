#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace vrx {

// One question to the user: which broadcast a starting YouTube target should use. labels and broadcastIds are
// parallel lists; labels are unique within a request.
struct YouTubeBroadcastPickerRequest {
	QString targetId;
	quint64 sessionSerial = 0;       // 0 is never valid
	quint64 selectionGeneration = 0; // 0 is never valid
	QStringList labels;
	QStringList broadcastIds;
};

// One line per broadcast with an id, in the order given; a label met before gets the end of its id added.
YouTubeBroadcastPickerRequest makeYouTubeBroadcastPickerRequest(const QString &targetId, quint64 sessionSerial,
								quint64 selectionGeneration,
								const QJsonArray &broadcasts);
// Title, then the scheduled start in local time and the privacy, from a liveBroadcasts resource.
QString youtubeBroadcastLabel(const QJsonObject &broadcast);
QString youtubePrivacyDisplayName(const QString &privacyStatus);

} // namespace vrx
