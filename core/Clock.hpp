#pragma once

#include <QObject>

#include <functional>

namespace vrx {

qint64 systemClockMs();

// Whatever waits or reads the time for a rule (the manager's time limits and retries, the docks' and the comment
// viewer's timers) does so only through one of these, so that tests can move time and fire those timers at once
// instead of waiting.
struct Clock {
	// Milliseconds since the epoch.
	using Now = std::function<qint64()>;
	// Calls fire once, on the context's thread, after delayMs; never once the context is gone.
	using Arm = std::function<void(QObject *context, int delayMs, std::function<void()> fire)>;

	Clock(qint64 (*nowFunction)()) : now(nowFunction) {}
	// Without an arm function the timers are the event loop's own.
	explicit Clock(Now nowFunction, Arm armFunction = {}) : now(std::move(nowFunction)), arm(std::move(armFunction))
	{
	}

	qint64 operator()() const { return now(); }
	void singleShot(QObject *context, int delayMs, std::function<void()> fire) const;

	Now now;
	Arm arm;
};

} // namespace vrx
