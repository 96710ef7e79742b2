/*
 * Links a local comment viewer service to the YouTube start check. Before RTMP, the viewer is
 * asked once per session for a broadcast ID it has prepared. That ID is stored only if none is set
 * yet, and the start check then resumes whatever the outcome. After the start, a live-start notice
 * is posted to the viewer, with a recheck request as the fallback when the viewer answers 404 or
 * 405. Every reply that changes state first confirms that the same session is still in preflight,
 * so late answers are dropped.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>
#include <engine/TargetPredicates.hpp>

#include <QUuid>

namespace vrx {

namespace {

// Tight limits for the selection lookup, because the preflight start check waits on its reply
// before going on.
constexpr int kSelectionTimeoutMs = 750;
constexpr qint64 kSelectionReplyLimit = 4096;
// Shared by the live-start notice and its recheck fallback.
constexpr int kNotificationTimeoutMs = 3000;
constexpr qint64 kNotificationReplyLimit = 65536;

} // namespace

// Runs at most one viewer lookup per session and always hands control back to
// runYouTubeApiStartCheck at attempt 0, directly or from the reply.
void YouTubeAutomation::resolveCommentViewerYouTubeBroadcastSelection(const QString &targetId, quint64 session)
{
	YouTubeSessionState *state = sessionState(targetId);
	// Only the current session in preflight proceeds; any other trigger is stale and does nothing.
	if (!state || state->session != session || !state->preflight) {
		return;
	}
	// If the viewer was already asked or a broadcast ID is known, there is nothing to ask, so the
	// start check continues at once.
	if (state->viewerAsked || !host_.runtimeStatus(targetId).youtubeBroadcastId.trimmed().isEmpty()) {
		runYouTubeApiStartCheck(targetId, session, 0);
		return;
	}
	// The flag is set before sending, so a second call in the same session goes straight to the
	// start check.
	state->viewerAsked = true;
	HttpRequest request;
	request.url = youtubeBroadcastSelectionUrl(commentViewerBase_);
	request.timeoutMs = kSelectionTimeoutMs;
	request.maxResponseBytes = kSelectionReplyLimit;
	const quint64 id = httpClient_->send(request, [this, targetId, session](const HttpResponse &response) {
		YouTubeSessionState *current = sessionState(targetId);
		// The session may have ended or left preflight while the request was pending.
		if (!current || current->session != session || !current->preflight) {
			return;
		}
		const std::optional<QString> prepared =
			response.ok() ? parseCommentViewerBroadcastId(response.body) : std::nullopt;
		// A prepared ID never replaces one that was set while the request was pending;
		// viewerPreferred records that the viewer's ID was used.
		if (prepared && host_.runtimeStatus(targetId).youtubeBroadcastId.trimmed().isEmpty()) {
			host_.runtimeStatusRef(targetId).youtubeBroadcastId = *prepared;
			current->viewerPreferred = true;
			logInfo(QStringLiteral(
					"Using the YouTube broadcast prepared by VRX Comment Viewer for session %1.")
					.arg(session));
		}
		// Runs for a failed, empty or unparseable reply too, so preflight never stalls on the
		// viewer.
		runYouTubeApiStartCheck(targetId, session, 0);
	});
	// A zero request id is taken to mean nothing was sent, so the start check is started here
	// instead of from the callback.
	if (id == 0) {
		runYouTubeApiStartCheck(targetId, session, 0);
	}
}

// Fire-and-forget notice: the reply never touches session state, and failures are only logged.
void YouTubeAutomation::notifyCommentViewerYouTubeStarted(const QString &targetId, quint64 session,
							  const QString &broadcastId)
{
	const OutputTarget *target = host_.findTarget(targetId);
	if (!target || !isYouTubeTarget(*target) || !host_.isRuntimeSession(targetId, session) || !httpClient_) {
		return;
	}
	const QByteArray body = commentViewerYouTubeStartBody(
		QStringLiteral("youtube:%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), broadcastId);
	// An empty body means there is nothing valid to send, so no request is made.
	if (body.isEmpty()) {
		return;
	}
	HttpRequest request;
	request.url = youtubeLiveStartUrl(commentViewerBase_);
	request.method = "POST";
	request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
	request.body = body;
	request.timeoutMs = kNotificationTimeoutMs;
	request.maxResponseBytes = kNotificationReplyLimit;
	httpClient_->send(request, [this](const HttpResponse &response) {
		if (response.ok()) {
			return;
		}
		// Only a clean HTTP 404 or 405 with no transport error triggers the fallback; timeouts and
		// other statuses just log.
		if (response.error.isEmpty() && (response.status == 404 || response.status == 405)) {
			// An older viewer without the live endpoint still rechecks its broadcast when asked.
			HttpRequest fallback;
			fallback.url = youtubeRecheckUrl(commentViewerBase_);
			fallback.method = "POST";
			fallback.timeoutMs = kNotificationTimeoutMs;
			fallback.maxResponseBytes = kNotificationReplyLimit;
			httpClient_->send(fallback, [](const HttpResponse &reply) {
				if (!reply.ok()) {
					logInfo(QStringLiteral(
						"Comment Viewer was not available for the YouTube start fallback."));
				}
			});
			return;
		}
		logInfo(QStringLiteral("Comment Viewer was not available for the YouTube start notification."));
	});
}

} // namespace vrx
