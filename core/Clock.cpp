/*
 * Supplies the default time source and arms timers, handing them to the injected arm function when
 * there is one.
 */
#include "Clock.hpp"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vrx {

qint64 systemClockMs()
{
	return QDateTime::currentMSecsSinceEpoch();
}

void Clock::singleShot(QObject *context, int delayMs, std::function<void()> fire) const
{
	if (arm) {
		arm(context, delayMs, std::move(fire));
	} else {
		// A negative delay is treated as zero.
		QTimer::singleShot(std::max(delayMs, 0), context, std::move(fire));
	}
}

} // namespace vrx
