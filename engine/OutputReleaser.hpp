#pragma once

#include <engine/OutputRecords.hpp>

#include <platform/Canvas.hpp>

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

class QThread;

namespace vrx {

// Lets go of outputs away from the user-interface thread. libobs blocks whoever releases an output that is still
// connecting until the attempt times out, and one whose sends a frozen server holds for as long as the server
// stays frozen; so each release runs on a thread of its own. The output uses its encoders without holding them,
// and they use a canvas's video: both are held until the output is gone.
//
// Lives on the user-interface thread, and every operation runs there.
class OutputReleaser : public QObject {
	Q_OBJECT

public:
	explicit OutputReleaser(QObject *parent = nullptr);
	// Releases still under way are left to end on their own threads; only the canvases are let go at once.
	~OutputReleaser() override;

	// Takes every reference. On its own thread the output is force-stopped (waiting out a connect under way) until
	// it is inactive, then it, its service and its encoders are released in that order; the canvas (null for the
	// host's program) is let go on this thread once that is done.
	void release(const QString &targetId, OutputReferences references, CanvasRef canvas);
	// The targets whose outputs are still being released, in the order they were handed over.
	QStringList releasingTargets() const;
	// The canvas held for the first release under way of the target; null when there is none.
	canvas::Canvas *heldCanvas(const QString &targetId) const;
	// Blocks until every release under way has ended or the bound has passed, for when libobs is about to go.
	// Logs one line naming what it waits for, and a warning naming what it stopped waiting for.
	void awaitAll(std::chrono::milliseconds bound);

Q_SIGNALS:
	// The release of one of the target's outputs has ended; its canvas has been let go.
	void released(const QString &targetId);

private:
	struct Release {
		QString targetId;
		CanvasRef canvas;
		// Owned; deleted once it has finished.
		QThread *thread = nullptr;
		QMetaObject::Connection finished;
	};

	// Called for a release whose thread has finished: that release is done.
	void finish(QThread *thread);

	std::vector<Release> releases_;
};

} // namespace vrx
