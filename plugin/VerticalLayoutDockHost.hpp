#pragma once

#include <core/OutputTarget.hpp>

#include <QPointer>
#include <QWidget>

class QLabel;
class QShowEvent;
class QVBoxLayout;

namespace vrx {

class OutputManager;

// The content of a layout dock shell: registered early with a placeholder, so that the host can restore the
// dock's place, and given its layout editor once the host has finished loading and the dock is shown.
class VerticalLayoutDockHost : public QWidget {
	Q_OBJECT

public:
	// The manager is not owned, may be null until setOutputManager, and is held as the docks hold it
	// (ui/docks/MainDock.hpp). The group is the canvas it edits (Vertical or HorizontalCanvas).
	VerticalLayoutDockHost(OutputManager *manager, QWidget *parent, EncoderGroup group);
	~VerticalLayoutDockHost() override;

	void setOutputManager(OutputManager *manager);
	OutputManager *outputManager() const;
	EncoderGroup group() const { return group_; }
	// True while the shell holds its editor.
	bool isLoaded() const { return !editor_.isNull(); }
	// Needs a manager; does nothing once loaded.
	void loadContent();
	// Puts the editor in the placeholder's place and keeps a floating dock on its screen. The shell owns it.
	void installEditor(QWidget *editor);
	// The editor picks up a changed scene collection; nothing before it is loaded.
	void reloadEditor();
	// The editor lets go of its preview's host objects, before they go; nothing before it is loaded.
	void detachEditor();

protected:
	void showEvent(QShowEvent *event) override;

private:
	QPointer<OutputManager> manager_;
	EncoderGroup group_;
	QVBoxLayout *layout_ = nullptr;
	QLabel *placeholder_ = nullptr;
	QPointer<QWidget> editor_;
};

} // namespace vrx
