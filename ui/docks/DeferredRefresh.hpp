#pragma once

#include <functional>

class QObject;

namespace vrx {

// "Refresh once, later" for a dock that rebuilds what it shows from the output manager: any number of requests
// made in one turn of the event loop end in one refresh on a later turn, made only while the dock shows what it
// would rebuild. A request made while it does not waits, due, until the dock shows it again (resume or
// refreshIfDue). A dock is due from the start: it has shown nothing yet. Owned by value by the dock it refreshes;
// user-interface thread only.
class DeferredRefresh {
public:
	// The refresh is called on the owner's thread, never after the owner is gone.
	DeferredRefresh(QObject *owner, std::function<bool()> shown, std::function<void()> refresh);

	// Marks the view due and schedules its refresh when it is shown and none is scheduled.
	void request();
	// Schedules the refresh of a view that became due while hidden.
	void resume();
	// Refreshes a due view at once, for a show event that must not show a stale frame.
	void refreshIfDue();
	bool isDue() const { return due_; }

private:
	void schedule();

	QObject *owner_;
	std::function<bool()> shown_;
	std::function<void()> refresh_;
	bool due_ = true;
	bool scheduled_ = false;
};

} // namespace vrx
