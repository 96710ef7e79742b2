#include "OutputReleaser.hpp"

#include <core/Log.hpp>

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace vrx {

namespace {

// How often a release looks again at an output that is still active.
constexpr unsigned long kActiveCheckMs = 50;

// Runs on the release's own thread, for as long as libobs holds the output.
void letGo(OutputReferences &references)
{
	obs_output_t *output = references.output;
	// Forced even when it is not active: one that still connects is not active yet, and its connect thread may
	// begin to send at any moment. The forced stop waits for that thread and ends what it began; released instead,
	// the output would end its sending from inside its own destruction, on a thread that can outlive it.
	obs_output_force_stop(output);
	// A forced stop cannot interrupt a blocked send. When that send fails at last, libobs may begin to reconnect
	// although the output was stopped, and its reconnection would use the service after it was freed: the output
	// is forced again while it reconnects, and released only once it is inactive.
	while (obs_output_active(output)) {
		if (obs_output_reconnecting(output)) {
			obs_output_force_stop(output);
		}
		QThread::msleep(kActiveCheckMs);
	}
	// The output goes before the encoders it used: it does not hold them.
	references.output = nullptr;
	references.service = nullptr;
	references.videoEncoder = nullptr;
	references.audioEncoder = nullptr;
}

} // namespace

OutputReleaser::OutputReleaser(QObject *parent) : QObject(parent) {}

OutputReleaser::~OutputReleaser()
{
	for (const Release &release : releases_) {
		// A thread must not be deleted while it runs: one that is still blocked deletes itself once it ends.
		QObject::disconnect(release.finished);
		connect(release.thread, &QThread::finished, release.thread, &QObject::deleteLater);
		if (release.thread->isFinished()) {
			delete release.thread;
		}
	}
}

void OutputReleaser::release(const QString &targetId, OutputReferences references, CanvasRef canvas)
{
	QThread *thread = QThread::create([references = std::move(references)]() mutable { letGo(references); });
	// The thread object is the context: deleting it drops a completion still queued for it.
	const QMetaObject::Connection finished =
		connect(thread, &QThread::finished, thread, [this, thread] { finish(thread); });
	releases_.push_back({targetId, std::move(canvas), thread, finished});
	thread->start();
}

QStringList OutputReleaser::releasingTargets() const
{
	QStringList targetIds;
	for (const Release &release : releases_) {
		targetIds.append(release.targetId);
	}
	return targetIds;
}

canvas::Canvas *OutputReleaser::heldCanvas(const QString &targetId) const
{
	const auto found = std::find_if(releases_.begin(), releases_.end(),
					[&](const Release &release) { return release.targetId == targetId; });
	return found == releases_.end() ? nullptr : found->canvas.Get();
}

void OutputReleaser::awaitAll(std::chrono::milliseconds bound)
{
	if (releases_.empty()) {
		return;
	}
	logInfo(QStringLiteral("Waiting up to %1 ms for the release of the outputs of %2.")
			.arg(bound.count())
			.arg(releasingTargets().join(QStringLiteral(", "))));
	const QDeadlineTimer deadline(bound);
	for (const Release &release : releases_) {
		release.thread->wait(deadline);
	}
	QList<QThread *> finished;
	for (const Release &release : releases_) {
		if (release.thread->isFinished()) {
			finished.append(release.thread);
		}
	}
	for (QThread *thread : finished) {
		finish(thread);
	}
	if (!releases_.empty()) {
		logWarning(QStringLiteral("Stopped waiting after %1 ms for the release of the outputs of %2.")
				   .arg(bound.count())
				   .arg(releasingTargets().join(QStringLiteral(", "))));
	}
}

void OutputReleaser::finish(QThread *thread)
{
	const auto found = std::find_if(releases_.begin(), releases_.end(),
					[thread](const Release &release) { return release.thread == thread; });
	if (found == releases_.end()) {
		return;
	}
	thread->wait();
	delete thread;
	const QString targetId = found->targetId;
	releases_.erase(found);
	Q_EMIT released(targetId);
}

} // namespace vrx
