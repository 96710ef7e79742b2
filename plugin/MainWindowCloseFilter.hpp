#pragma once

#include <QObject>

class QEvent;

namespace vrx {

// Watches the host's main window, its parent, for its close: a layout editor must not start loading while the
// host shuts down. The close itself always goes through.
class MainWindowCloseFilter : public QObject {
	Q_OBJECT

public:
	explicit MainWindowCloseFilter(QObject *parent);
	~MainWindowCloseFilter() override;

	bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace vrx
