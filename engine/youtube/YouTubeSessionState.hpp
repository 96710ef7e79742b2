#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

namespace vrx {

// What the YouTube automation keeps of one output session of a target: the request chain in flight and its
// stamps, the session's access token, the start's progress and the archive split. Owned by the automation, one
// per target and session; it ends with the session. Used on the user-interface thread only.
struct YouTubeSessionState {
	QString targetId;
	quint64 session = 0;

	// MARK: - Request chains

	// The stamp of the newest request chain; a reply or timer carrying another one is stale.
	quint64 requestGeneration = 0;
	// Only the newest start-check retry timer may run.
	quint64 retryGeneration = 0;
	// A request chain (start check, broadcast lookup or archive split) is running.
	bool requestInFlight = false;
	// Retries spent, by stage ("token refresh", "broadcast transition", ...): a step's count starts afresh only
	// when that step succeeds, so a step that keeps failing runs out however often the steps before it pass.
	QHash<QString, qint32> retryCounts;
	// A 401 was answered by dropping the token; another one is final.
	bool unauthorizedSeen = false;
	QString accessToken;
	qint64 accessTokenExpiresAtMs = 0;

	// MARK: - Start

	// The session has no output yet: its broadcast is confirmed before video is sent.
	bool preflight = false;
	bool viewerAsked = false;
	// The preferred broadcast is the one the comment viewer prepared for this session.
	bool viewerPreferred = false;
	bool awaitingSelection = false;
	bool selectionConfirmed = false;
	bool completedReuseTried = false;
	// Since when YouTube's own Auto-start is awaited; 0 when it is not.
	qint64 autoStartWaitSinceMs = 0;

	// MARK: - Archive split

	// The broadcast that is live, as YouTube listed it: the model of the next part.
	QJsonObject liveBroadcast;
	QString liveBroadcastId;
	QString boundStreamId;
	QString nextBroadcastId;
	qint32 rotationPart = 2;
	qint32 rotationPolls = 0;
	// Only the newest split timer may run.
	quint64 rotationTimerGeneration = 0;
	// The split timer (its generation) that fell due while another request chain ran; 0 when none. The split
	// runs once that chain ends.
	quint64 splitDueGeneration = 0;
	// The current broadcast was seen complete during this split.
	bool archiveClosed = false;
	// YouTube ended the live broadcast itself (seen after a reconnect): the split has nothing to complete.
	bool liveBroadcastEnded = false;
	// This split already answered a 401 with a new token; another one is final.
	bool rotationTokenRenewed = false;
};

} // namespace vrx
