#pragma once

#include <engine/OutputRecords.hpp>
#include <engine/youtube/YouTubeArchiveRotation.hpp>
#include <engine/youtube/YouTubeSessionState.hpp>

#include <core/OutputTarget.hpp>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace vrx {

class HttpClient;
struct HttpResponse;

namespace testing {
class OutputManagerTestAccess;
class YouTubeAutomationTestAccess;
} // namespace testing

// The YouTube Live automation of targets that log in with YouTube: the start before and after RTMP (token,
// broadcast lookup and selection, creation from a completed broadcast, transitions to live), the watch of a live
// broadcast after reconnects and of a late go-live, the archive rotation and the comment viewer's notices. What it
// knows of each output session (the request chain in flight, the token, the start's progress, the archive split)
// is a record of its own; the output itself is the manager's, reached through the host.
// Lives on the user-interface thread; owned by the output manager.
class YouTubeAutomation : public QObject {
	Q_OBJECT

public:
	// What the automation needs of the output manager: its targets, run-time records and outputs. A session
	// ends when the manager lets go of its run-time record.
	class Host {
	public:
		virtual ~Host() = default;
		virtual OutputTarget *findTarget(const QString &targetId) = 0;
		virtual OutputRuntime *findRuntime(const QString &targetId) const = 0;
		virtual QList<const OutputRuntime *> runtimes() const = 0;
		// A new output session of the target, without an output yet.
		virtual OutputRuntime &addRuntime(const QString &targetId) = 0;
		virtual TargetRuntimeStatus runtimeStatus(const QString &targetId) const = 0;
		virtual TargetRuntimeStatus &runtimeStatusRef(const QString &targetId) = 0;
		// Session 0 always matches; otherwise the target's runtime must carry that session.
		virtual bool isRuntimeSession(const QString &targetId, quint64 session) const = 0;
		// The writers of the run-time status; nothing unless the session matches as above.
		virtual void setRuntimeState(const QString &targetId, quint64 session, OutputState state,
					     const QString &text) = 0;
		virtual void setRuntimePhase(const QString &targetId, quint64 session, YouTubePhase phase,
					     const QString &text, const QString &detail) = 0;
		// Creates and starts the output of the session; false when that failed.
		virtual bool startTargetOutput(OutputTarget &target, OutputRuntime &runtime) = 0;
		// Stops and releases the output of that session.
		virtual void stopTargetOutput(const QString &targetId, quint64 session) = 0;
		virtual void stopTarget(const QString &targetId) = 0;
	};

	// Requests go through the client, which must outlive the automation.
	YouTubeAutomation(Host &host, HttpClient *httpClient, Clock clock, QObject *parent = nullptr);

	// MARK: - Start

	// Instead of an output, a target that logs in with YouTube first gets a session without one, which finds
	// and confirms its broadcast; the output follows once it is confirmed. False when the target already has a
	// runtime.
	bool beginYouTubeStartPreflight(OutputTarget &target);
	// Before RTMP: finds and confirms the broadcast. After RTMP (and each reconnection): finds the broadcast
	// YouTube receives the video on. The attempt grows only through the re-check timers; the check gives up
	// past its attempt and time limits.
	void runYouTubeApiStartCheck(const QString &targetId, quint64 session, int attempt);
	// The answers to youtubeBroadcastSelectionRequired, with the values it carried. An answer to an older
	// question, or a second answer, is ignored; a cancel only ends a start that has sent no video.
	void confirmYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
					      quint64 selectionGeneration, const QString &broadcastId);
	void cancelYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
					     quint64 selectionGeneration);
	// Removes a stale YouTube API message from the target.
	void clearYouTubeApiStatus(const QString &targetId);
	// The target's output is starting or running (a preflight counts as starting).
	static bool isTargetOutputLive(const OutputTarget &target, const TargetRuntimeStatus &status);
	// Tells the comment viewer which broadcast of the session went live; best effort, nothing is kept.
	void notifyCommentViewerYouTubeStarted(const QString &targetId, quint64 session, const QString &broadcastId);

	// MARK: - The output's signals

	// RTMP sends ("start" or "activate"): a YouTube target still checking shows that RTMP is connected.
	void outputSending(const OutputTarget &target, quint64 session);
	// RTMP (re)connected: YouTube can first see the video, so the start check runs; a broadcast that was live
	// before a reconnect is looked at again, as YouTube may have ended it meanwhile.
	void outputConnected(const QString &targetId, quint64 session, bool reconnected);
	// The connection dropped: whatever the start check asked before is answered for a connection that is gone.
	void outputReconnecting(const OutputTarget &target, const OutputRuntime &runtime);

Q_SIGNALS:
	void targetsChanged();
	void statusMessage(const QString &message);
	void youtubeBroadcastSelectionRequired(const QString &targetId, quint64 sessionSerial,
					       quint64 selectionGeneration, const QJsonArray &broadcasts);

private:
	friend class testing::OutputManagerTestAccess;
	friend class testing::YouTubeAutomationTestAccess;

	qint64 now() const { return clock_(); }

	// MARK: - Sessions

	// The record of the target's current output session, made on first use; null while the target has none.
	YouTubeSessionState *sessionState(const QString &targetId);
	// The same, without making one.
	const YouTubeSessionState *findSessionState(const QString &targetId) const;
	// Drops the records of sessions that have ended, from the event loop: a caller may still hold one.
	void forgetEndedSessions();

	// MARK: - Requests and the start check

	// One request chain of the start check: whose, which session and stamp, which attempt, which token.
	struct YouTubeStep {
		QString targetId;
		quint64 session = 0;
		quint64 stamp = 0;
		int attempt = 0;
		QString accessToken;
	};

	// The session's runtime has the chain in flight with that stamp.
	bool isYouTubeRequestCurrent(const QString &targetId, quint64 session, quint64 stamp) const;
	// ... and the target exists with its output starting or running: every step and reply checks this first.
	bool isYouTubeStepCurrent(const YouTubeStep &step) const;
	void clearYouTubeRequestInFlight(const QString &targetId, quint64 session, quint64 stamp);
	// The session's request chain is over, or given up: a split that fell due meanwhile runs now.
	void endYouTubeRequestChain(YouTubeSessionState &state);
	// True when a retry of the whole start check was scheduled; the caller then drops the reply.
	bool retryYouTubeRequest(const YouTubeStep &step, const HttpResponse &response, const QString &stage);
	void scheduleYouTubeRetry(const QString &targetId, quint64 session, quint64 stamp, int attempt, int delayMs);
	// Before RTMP this ends the session, unless the user is being asked to choose; after RTMP the output runs on.
	void failYouTubeStart(const QString &targetId, const QString &failure, quint64 session);
	// Clears the chain and fails it in one go, as every terminal step does.
	void endYouTubeChain(const YouTubeStep &step, const QString &failure);
	bool showYouTubeAutoStartPending(const QString &targetId, quint64 session, quint64 stamp);
	// Phase 8 with the notice that YouTube's own Auto-start has not come; the output keeps running.
	void showYouTubeAutoStartNotice(const OutputTarget &target, quint64 session);
	// The common start of a Data API reply on the start path: true when the step goes on with it; false when the
	// reply is stale, or failed and was retried or reported with the headline (its "%1" the error text).
	bool acceptYouTubeReply(const YouTubeStep &step, const HttpResponse &response, const QString &stage,
				const QString &headline);
	// A Data API request with the bearer token; the path is below the API's base address. A non-empty body goes
	// as compact JSON.
	void sendYouTubeApiRequest(const YouTubeStep &step, const QByteArray &method, const QString &path,
				   const QList<QPair<QString, QString>> &query,
				   std::function<void(const HttpResponse &)> completion);
	void sendYouTubeApiRequest(const YouTubeStep &step, const QByteArray &method, const QString &path,
				   const QList<QPair<QString, QString>> &query, const QJsonObject &body,
				   std::function<void(const HttpResponse &)> completion);

	void refreshYouTubeAccessToken(const YouTubeStep &step);
	// Gets the failure and whether asking again later could help.
	using YouTubeTokenFailed = std::function<void(const QString &failure, bool passing)>;
	// A new access token for the step's session, kept in its runtime; next runs with it. Without a usable login,
	// or when Google gives none, failed is called instead. Never retried here: the callers decide.
	void renewYouTubeSessionToken(const YouTubeStep &step, std::function<void(const YouTubeStep &)> next,
				      YouTubeTokenFailed failed);
	// The session's token while it lasts more than the margin, else a new one.
	void withYouTubeSessionToken(const YouTubeStep &step, qint64 marginMs,
				     std::function<void(const YouTubeStep &)> next, YouTubeTokenFailed failed);
	void findYouTubeBroadcast(const YouTubeStep &step);
	void listYouTubeBroadcastPage(const YouTubeStep &step, const QString &broadcastStatus, const QString &pageToken,
				      int pageIndex, const QJsonArray &accumulated);
	void lookupYouTubeBoundStreams(const YouTubeStep &step, const QJsonArray &broadcasts);
	void listYouTubeStreamBatch(const YouTubeStep &step, const QJsonArray &broadcasts, const QStringList &streamIds,
				    int offset, const QJsonArray &streams);
	void handleYouTubeBroadcastSelectionResult(const YouTubeStep &step, const QJsonArray &broadcasts,
						   const QJsonArray &streams);
	void reuseCompletedYouTubeBroadcast(const YouTubeStep &step, const QJsonArray &completedBroadcasts,
					    const QJsonArray &streams);
	// The broadcast ids other running targets of this module stream to.
	QSet<QString> youtubeBroadcastsInUse(const QString &exceptTargetId) const;
	// Asks the comment viewer for the broadcast it prepared, then runs the start check either way.
	void resolveCommentViewerYouTubeBroadcastSelection(const QString &targetId, quint64 session);

	// MARK: - Live watch

	// Answered with the broadcast as YouTube lists it now; empty when YouTube lists it no more.
	using YouTubeBroadcastSeen = std::function<void(const YouTubeStep &step, const QJsonObject &broadcast)>;
	// One look at the session's chosen broadcast outside the start check, as a request chain of its own with the
	// session's token or a new one. A passing failure is tried again after the start path's waits, up to retries
	// times; a final one only ends the chain, with a log line. False when it could not begin.
	bool lookUpYouTubeBroadcast(const QString &targetId, quint64 session, int retries, YouTubeBroadcastSeen seen,
				    std::function<void()> unanswered = {});
	void sendYouTubeBroadcastLookup(const YouTubeStep &step, const QString &broadcastId, int spent, int retries,
					YouTubeBroadcastSeen seen, std::function<void()> unanswered);
	// A live session's output reconnected: a broadcast that YouTube ended meanwhile is followed at once by the
	// next archive part, or reported so that the user can start a new one.
	void recheckYouTubeBroadcastAfterReconnect(const QString &targetId, quint64 session);
	// The start gave up while the output streams: a lookup a minute notices the broadcast going live late (taken
	// live in YouTube Studio, or by a late Auto-start) and does what going live does. It never transitions
	// anything, and ends with the output or with any request chain that begins.
	void watchYouTubeGoLive(const QString &targetId, quint64 session);

	// MARK: - Broadcast creation and binding

	// Before RTMP, with only a completed broadcast to go by: a new one with its settings, bound to its stream.
	void createYouTubeBroadcastFromCompleted(const YouTubeStep &step, const QJsonObject &completed,
						 const QJsonObject &stream);
	// The new broadcast is handed to the selection only once the bind reply names the stream.
	void bindYouTubeBroadcastFromCompleted(const YouTubeStep &step, const QJsonObject &broadcast,
					       const QJsonObject &stream);
	// Deletes the broadcast a failed reuse created, then ends the start with the failure.
	void failYouTubeCompletedBroadcastReuseAfterCreation(const YouTubeStep &step, const QString &broadcastId,
							     const QString &failure);
	// The next archive part onto the live stream. Only a bind reply that names that stream lets the current
	// broadcast be completed.
	void bindYouTubeRotationBroadcast(const YouTubeStep &step, const QString &nextBroadcastId);

	// MARK: - Transitions

	// After RTMP, with no broadcast that YouTube receives the video on yet: check again in a while.
	void waitForYouTubeSignal(const YouTubeStep &step);
	// After RTMP, with the one broadcast found: marks it live, waits for YouTube, or asks for the next transition.
	void checkYouTubeBroadcastLive(const YouTubeStep &step, const QJsonObject &broadcast,
				       const QString &broadcastId, const QString &lifeCycleStatus);
	// The broadcast is live: the end of the start, the comment viewer told and the archive rotation armed.
	void enterYouTubeLive(const YouTubeStep &step, const QJsonObject &broadcast, const QString &broadcastId);
	// broadcastStatus is "testing" or "live"; the reply schedules the next start check or ends the start.
	void transitionYouTubeBroadcast(const YouTubeStep &step, const QString &broadcastId,
					const QString &broadcastStatus);

	// MARK: - Archive rotation

	// Due one interval after the live broadcast's actual start; nothing unless the target splits its archive.
	void armYouTubeArchiveRotation(const QString &targetId, quint64 session, const QJsonObject &liveBroadcast);
	// The rotation timer's work: one split, as one request chain of its own. Due while another chain runs, it
	// waits for that chain to end.
	void prepareNextYouTubeArchive(const QString &targetId, quint64 session, quint64 rotationTimerGeneration);
	// The token for a split; next runs with it. Failures fail the split (afterCompletion as given).
	void refreshYouTubeRotationAccessToken(const YouTubeStep &step, bool afterCompletion,
					       std::function<void(const YouTubeStep &)> next);
	// A 401 during a split: once per split, a new token is fetched and again runs with it. False when the reply
	// is no such case.
	bool renewYouTubeRotationToken(const YouTubeStep &step, const HttpResponse &response, bool afterCompletion,
				       std::function<void(const YouTubeStep &)> again);
	void createYouTubeRotationBroadcast(const YouTubeStep &step);
	void completeCurrentYouTubeRotationBroadcast(const YouTubeStep &step);
	void pollYouTubeRotationBroadcast(const YouTubeStep &step, const QString &broadcastId, bool waitForComplete);
	void startNextYouTubeRotationBroadcast(const YouTubeStep &step);
	// Before the current broadcast was completed: the unused next part is deleted first, then the split is tried
	// again later (in 5 minutes, or in 30 when the API quota is spent), or stopped for good when retrying cannot
	// help. After: confirmed by polling, else the target needs attention.
	void failYouTubeArchiveRotation(const YouTubeStep &step, const QString &failure, bool afterCompletion,
					bool deleteUnusedNext, YouTubeSplitRetry retry = YouTubeSplitRetry::Later);

	// MARK: - Members

	Host &host_;
	HttpClient *httpClient_ = nullptr;
	Clock clock_;
	// Where the requests go; only tests point them elsewhere.
	QUrl youtubeApiBase_;
	QUrl youtubeTokenUrl_;
	QUrl commentViewerBase_;
	std::vector<std::unique_ptr<YouTubeSessionState>> sessions_;
	bool forgetQueued_ = false;
};

} // namespace vrx
