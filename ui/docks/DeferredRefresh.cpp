#include "DeferredRefresh.hpp"

#include <QTimer>

#include <utility>

namespace vrx {

DeferredRefresh::DeferredRefresh(QObject *owner, std::function<bool()> shown, std::function<void()> refresh)
	: owner_(owner),
	  shown_(std::move(shown)),
	  refresh_(std::move(refresh))
{
}

void DeferredRefresh::request()
{
	due_ = true;
	schedule();
}

void DeferredRefresh::resume()
{
	if (due_) {
		schedule();
	}
}

void DeferredRefresh::refreshIfDue()
{
	if (due_) {
		due_ = false;
		refresh_();
	}
}

void DeferredRefresh::schedule()
{
	if (scheduled_ || !shown_()) {
		return;
	}
	scheduled_ = true;
	// The owner is the context: a refresh scheduled for a dock that is deleted first never runs.
	QTimer::singleShot(0, owner_, [this] {
		scheduled_ = false;
		if (shown_()) {
			refreshIfDue();
		}
	});
}

} // namespace vrx
