#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/engine/YouTubeStartFixture.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <engine/youtube/YouTubeApi.hpp>
#include <engine/youtube/YouTubeAutomation.hpp>

#include <QTimeZone>

#include <limits>
#include <memory>

namespace vrx::testing {

using namespace Qt::StringLiterals;

inline constexpr int kWaitMs = 20000;
inline constexpr int kGoLiveWatchMs = 60000;

inline const QString kNothingFound = u"YouTube broadcast lookup found no reusable completed broadcast."_s;

inline QStringList broadcastStatusesListed(const FakeYouTube &api)
{
	QStringList statuses;
	for (const FakeRequest &request : api.requests(u"liveBroadcasts"_s)) {
		statuses.append(request.query.queryItemValue(u"broadcastStatus"_s));
	}
	return statuses;
}

// The transitions asked of the API, as "broadcast:status", in order.
inline QStringList transitionsRequested(const FakeYouTube &api)
{
	QStringList transitions;
	for (const FakeRequest &request : api.requests(u"liveBroadcasts/transition"_s)) {
		transitions.append(request.query.queryItemValue(u"id"_s) + u':' +
				   request.query.queryItemValue(u"broadcastStatus"_s));
	}
	return transitions;
}

inline QString isoTime(qint64 ms)
{
	return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::UTC).toString(Qt::ISODate);
}

inline QString lifeCycleOf(const FakeYouTube &api, const QString &broadcastId)
{
	return api.broadcast(broadcastId).value(u"status"_s).toObject().value(u"lifeCycleStatus"_s).toString();
}

// The live notifications the comment viewer received, by broadcast id.
inline QStringList notifiedBroadcasts(const FakeWebServer &viewer)
{
	QStringList ids;
	for (const FakeRequest &request : viewer.requests()) {
		if (request.path != youtubeLiveStartUrl(viewer.url()).path()) {
			continue;
		}
		ids.append(QJsonDocument::fromJson(request.body).object().value(u"broadcastId"_s).toString());
	}
	return ids;
}

inline int logCount(const QString &part)
{
	int count = 0;
	for (const LogLine &line : capturedLog()) {
		count += line.message.contains(part) ? 1 : 0;
	}
	return count;
}

// What every test of the YouTube automation on a real manager shares: libobs showing a picture, an RTMP server,
// the fakes of YouTubeStartFixture, and helpers that run the manager's timers on the fake clock. Each test class
// calls startHost and stopHost around its cases, and begin and end around each.
class YouTubeEngineTest {
protected:
	void startHost()
	{
		obs_ = startObsShowing(Qt::blue, {320, 180, 30});
		QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
		rtmp_ = std::make_unique<RtmpServer>();
		QVERIFY2(rtmp_->start(), qPrintable(rtmp_->error()));
	}
	void stopHost()
	{
		rtmp_.reset();
		stopObs(*obs_);
	}
	void begin()
	{
		QString error;
		QVERIFY2(youtube_.begin(&error), qPrintable(error));
		manager_ = youtube_.manager;
		clearCapturedLog();
	}
	void end()
	{
		manager_ = nullptr;
		QVERIFY(youtube_.end());
	}

	OutputTarget &add(const OutputTarget &target) { return streaming_->add(target); }
	// A target of the YouTube login whose outputs reach the shared RTMP server.
	OutputTarget youtube(const QString &id) const { return youtubeTarget(id, rtmp_->serverUrl()); }
	TargetRuntimeStatus status(const QString &id) const { return manager_->runtimeStatus(id); }
	const OutputTarget &target(const QString &id) const { return *manager_->findTarget(id); }
	// Runs the event loop and the manager's timers, each when nothing is in flight, until done. A split keeps its
	// chain in flight while it waits on a timer: there any pending timer is fired.
	bool drive(const std::function<bool()> &done, int maxTimers = 40, bool timersWhileInFlight = false);
	// The comment viewer at that server, taking every live notification; false when it cannot listen.
	bool listenAsViewer(FakeWebServer &viewer)
	{
		if (!viewer.listen()) {
			return false;
		}
		viewer.route("POST", u"/api/integrations/obs/v2/youtube-live-start"_s, FakeReply::text(200, "{}"));
		OutputManagerTestAccess::setYouTubeEndpoints(*manager_, api_->apiUrl(), token_->tokenUrl(),
							     viewer.url());
		return true;
	}
	// A local RTMP server whose publishing the fake YouTube sees on its streams.
	bool startPublishing(RtmpServer &rtmp);
	// Target "yt" in the mode streams to "livecast001" ("Morning show", live for ten minutes on stream "s1");
	// true once the broadcast was taken as live and, in archive-rotation mode, the rotation armed.
	bool startLive(RtmpServer &rtmp, YouTubeBroadcastMode mode);
	bool startRotation(RtmpServer &rtmp) { return startLive(rtmp, YouTubeBroadcastMode::ArchiveRotation); }
	// The output of target "yt" drops its connection and gets it back.
	void reconnect();
	// Fires the rotation timer and drives the split until it is complete, put off or stopped.
	bool split();
	OutputRuntime &runtime() const { return *manager_->findRuntime(u"yt"_s); }
	// What the YouTube automation keeps of that session.
	YouTubeSessionState &youtubeSession() const { return *youtube_.session(u"yt"_s); }
	// Waits until no request of the target is in flight.
	bool settled(const QString &id);
	// Waits for the one question to the user about target "yt", and for its chain to end.
	bool waitForQuestion(const QSignalSpy &asked, quint64 *session, quint64 *generation);

	std::unique_ptr<ObsInstance> obs_;
	std::unique_ptr<RtmpServer> rtmp_;
	YouTubeStartFixture youtube_;
	FakeClock &clock_ = youtube_.clock;
	std::unique_ptr<FakeWebServer> &tokenServer_ = youtube_.tokenServer;
	std::unique_ptr<FakeGoogleToken> &token_ = youtube_.token;
	std::unique_ptr<FakeWebServer> &apiServer_ = youtube_.apiServer;
	std::unique_ptr<FakeYouTube> &api_ = youtube_.api;
	std::unique_ptr<StreamingManager> &streaming_ = youtube_.streaming;
	OutputManager *manager_ = nullptr;
};

inline bool YouTubeEngineTest::drive(const std::function<bool()> &done, int maxTimers, bool timersWhileInFlight)
{
	const auto idle = [this, timersWhileInFlight] {
		for (const OutputTarget &target : manager_->targets()) {
			if (timersWhileInFlight) {
				break;
			}
			const YouTubeSessionState *state = youtube_.session(target.id);
			if (state && state->requestInFlight) {
				return false;
			}
		}
		return !clock_.timers.empty();
	};
	for (int fired = 0; fired <= maxTimers; ++fired) {
		if (!waitUntil([&] { return done() || idle(); }, kWaitMs)) {
			return false;
		}
		if (done()) {
			return true;
		}
		clock_.fireNext();
	}
	return done();
}

inline bool YouTubeEngineTest::startPublishing(RtmpServer &rtmp)
{
	rtmp.setPublishHook(api_->publishHookUrl().toString());
	return rtmp.start();
}

inline bool YouTubeEngineTest::startLive(RtmpServer &rtmp, YouTubeBroadcastMode mode)
{
	if (!startPublishing(rtmp)) {
		return false;
	}
	api_->addStream({u"s1"_s, u"rotation-key"_s});
	FakeYouTube::Broadcast live{u"livecast001"_s, u"live"_s, u"s1"_s};
	live.title = u"Morning show"_s;
	live.actualStartTime = isoTime(clock_.nowMs - 600000);
	api_->addBroadcast(live);
	OutputTarget streaming = youtubeTarget(u"yt"_s, rtmp.serverUrl());
	streaming.youtubeBroadcastMode = mode;
	add(streaming);
	const size_t rotationTimers = mode == YouTubeBroadcastMode::ArchiveRotation ? 1 : 0;
	return manager_->startTarget(u"yt"_s) && drive([&] { return status(u"yt"_s).phase == YouTubePhase::Live; }) &&
	       rtmp.waitForStream(u"rotation-key"_s, kWaitMs) && clock_.timers.size() == rotationTimers;
}

inline void YouTubeEngineTest::reconnect()
{
	const obs_output_t *output = runtime().output.Get();
	const quint64 session = runtime().session;
	manager_->handleOutputSignal(output, session, OutputSignal::Reconnect, 2);
	manager_->handleOutputSignal(output, session, OutputSignal::ReconnectSuccess, 0);
}

inline bool YouTubeEngineTest::split()
{
	const int splits = logCount(u"archive rotation armed"_s);
	return clock_.fireNext() && drive(
					    [&] {
						    const TargetRuntimeStatus current = status(u"yt"_s);
						    return logCount(u"archive rotation armed"_s) > splits ||
							   current.phase == YouTubePhase::NeedsAttention ||
							   current.phaseText.contains(u"- retry in"_s) ||
							   current.phaseText.contains(u"will retry in"_s);
					    },
					    80, true);
}

inline bool YouTubeEngineTest::settled(const QString &id)
{
	return waitUntil(
		[&] {
			const YouTubeSessionState *state = youtube_.session(id);
			return !state || !state->requestInFlight;
		},
		kWaitMs);
}

inline bool YouTubeEngineTest::waitForQuestion(const QSignalSpy &asked, quint64 *session, quint64 *generation)
{
	if (!waitUntil([&] { return asked.size() == 1; }, kWaitMs) || !settled(u"yt"_s) ||
	    asked[0][0].toString() != u"yt") {
		return false;
	}
	*session = asked[0][1].toULongLong();
	*generation = asked[0][2].toULongLong();
	return true;
}

} // namespace vrx::testing
