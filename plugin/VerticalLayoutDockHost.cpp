/*
 * Implements the layout dock shell. The constructor shows a loading label, and showEvent asks for
 * a deferred editor load once a manager is set. loadContent or installEditor then replace the
 * label with the editor. reloadEditor and detachEditor reach the editor only through a guarded
 * pointer, so before loading, or after the editor is deleted, they do nothing.
 */
#include "VerticalLayoutDockHost.hpp"

#include <engine/OutputManager.hpp>
#include <plugin/DockShells.hpp>

#include <ui/layout-editor/VerticalLayoutEditor.hpp>

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vrx {

VerticalLayoutDockHost::VerticalLayoutDockHost(OutputManager *manager, QWidget *parent, EncoderGroup group)
	: QWidget(parent),
	  manager_(manager),
	  group_(group)
{
	layout_ = new QVBoxLayout(this);
	layout_->setContentsMargins(0, 0, 0, 0);
	placeholder_ = new QLabel(group == EncoderGroup::HorizontalCanvas ? QStringLiteral("VRX Horizontal is loading.")
									  : QStringLiteral("VRX Vertical is loading."),
				  this);
	placeholder_->setAlignment(Qt::AlignCenter);
	placeholder_->setStyleSheet(QStringLiteral("QLabel { color: #cfd4dc; padding: 12px; }"));
	layout_->addWidget(placeholder_, 1);
}

VerticalLayoutDockHost::~VerticalLayoutDockHost() = default;

OutputManager *VerticalLayoutDockHost::outputManager() const
{
	return manager_;
}

void VerticalLayoutDockHost::setOutputManager(OutputManager *manager)
{
	manager_ = manager;
}

void VerticalLayoutDockHost::loadContent()
{
	// Guarding on isLoaded keeps a second call from stacking a second editor into the layout.
	if (isLoaded() || !manager_) {
		return;
	}
	installEditor(new VerticalLayoutEditor(manager_, this, group_));
}

void VerticalLayoutDockHost::reloadEditor()
{
	if (auto *editor = qobject_cast<VerticalLayoutEditor *>(editor_.data())) {
		editor->reload();
	}
}

void VerticalLayoutDockHost::detachEditor()
{
	if (auto *editor = qobject_cast<VerticalLayoutEditor *>(editor_.data())) {
		editor->releasePreview();
	}
}

void VerticalLayoutDockHost::installEditor(QWidget *editor)
{
	editor_ = editor;
	if (placeholder_) {
		layout_->removeWidget(placeholder_);
		// Nulling the pointer makes a later installEditor skip this block, so the label is removed
		// and deleted only once.
		placeholder_->deleteLater();
		placeholder_ = nullptr;
	}
	layout_->addWidget(editor, 1);
	// The dock's frame is known only once the layout has been applied.
	QTimer::singleShot(0, this, [this] { keepFloatingDockOnScreen(this); });
}

void VerticalLayoutDockHost::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	if (!isLoaded() && manager_) {
		// Each show before loading schedules a load with no delay. A show without a manager does
		// nothing until one is set and the dock is shown again.
		scheduleLayoutEditorLoad(0);
	}
}

} // namespace vrx
