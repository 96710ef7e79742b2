#pragma once

#include <core/OutputTarget.hpp>
#include <core/VerticalLayout.hpp>

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QShowEvent;
class QSpinBox;
class QSplitter;
class QTimer;
class QToolButton;

namespace vrx {

class OutputManager;
class VerticalPreviewWidget;

// The content of a layout dock: the editor of one canvas of the output manager (the horizontal canvas for
// group 2, else the vertical one). It keeps no copy of the canvas: every edit copies the manager's working layout,
// changes the copy, hands it back to the model and has the manager save, whose layout-changed signal rebuilds the
// lists and the preview. User-interface thread only; the manager is held as every dock holds it
// (ui/docks/MainDock.hpp): without one the editor changes nothing.
class VerticalLayoutEditor : public QWidget {
	Q_OBJECT

public:
	VerticalLayoutEditor(OutputManager *manager, QWidget *parent, EncoderGroup group);
	~VerticalLayoutEditor() override;

	// MARK: - Life

	// Picks up a changed scene collection: the lists, then the preview's surface, which a release had let go.
	void reload();
	// Writes a pending save at once, then lets go of the preview's display and canvas until reload.
	void releasePreview();

	// MARK: - Saving and the setup panel

	bool saveLayoutNow();
	// Saves 250 ms after the last of a run of calls.
	void scheduleLayoutSave();
	// The setup panel's choice of the current profile ("VRXVerticalLayout" or "VRXHorizontalLayout",
	// "SetupVisible"); shown without a profile.
	bool isSetupVisible() const;
	void setSetupVisible(bool visible);
	void applySetupVisibility(bool visible, bool persist);
	// The follow check box and the setup toggle take what the manager and the current profile hold: a refused
	// save keeps the manager's old flag, and a profile reload brings the other profile's choices.
	void syncStoredChoices();
	// Vertical becomes Horizontal, vertical horizontal, in the horizontal editor.
	QString canvasWord(const QString &text) const;

	// MARK: - Items

	void showSourcePickMenu(QMenu *menu);
	// Takes the item ids in the list's rows after a drag.
	void applySourceListOrder(const QStringList &ids);
	void clearItemSelection();
	void setTransformControlsEnabled(bool enabled);
	// The item list's current row when it names an item of the working layout, else -1.
	int selectedItemIndex() const;
	void applySelectedItemRect(const QRectF &rect);
	// What the preview reports while and after it drags or nudges.
	void applyPreviewGeometry(int index, const QRectF &rect, bool final);
	static QStringList listRowIds(const QListWidget *list);
	static QString itemRowText(const VerticalLayoutItem &item, int index);

	// MARK: - Scenes and links

	void refreshSceneLinkList();
	void updateProgramLabel();

public Q_SLOTS:
	void refreshSourceList();
	void refreshSceneList();
	void addItem();
	void removeItem();
	void moveItemUp();
	void moveItemDown();
	void createScene();
	void removeScene();
	void renameScene();
	void moveSceneUp();
	void moveSceneDown();
	void selectVerticalScene(int row);
	void addSceneLink();
	void removeSceneLink();
	void selectSceneLink(int row);
	void selectSceneLinkForObsScene(const QString &sceneName);
	void updateFollowScene(int state);
	void centerSelectedItem();
	void fitSelectedItemToCanvas();
	void fillSelectedItemToCanvas();
	void selectItem(int row);
	void updateItemVisibility(QListWidgetItem *rowItem);
	// Writes every transform field to the selected item.
	void updateSelectedItem();
	void refreshItems();

protected:
	void showEvent(QShowEvent *event) override;

private:
	// The transform field a change came from: only that one is written to the item; All writes every field.
	enum class TransformField { All, X, Y, Width, Height, Mode, Visible };

	void buildToolbar();
	void buildTransformPanel();
	void buildLists();
	void buildLinkPanel();
	QToolButton *makeToolButton(const QString &text, const QString &tip);
	QToolButton *makeArrowButton(bool up, const QString &tip);
	void updateTransformField(TransformField field);
	// The model takes the layout, which is saved at once; the lists follow and the row is selected again.
	void commitItemEdit(const VerticalLayout &layout, int row);
	void handlePreviewSelection(int index);
	const VerticalLayout &workingLayout() const;
	void setWorkingLayout(const VerticalLayout &layout);
	QSizeF selectedSourceSize(int index) const;
	// Fit: the item's picture inside the canvas; Fill: covering it.
	void scaleSelectedItemToCanvas(FitMode mode);

	QPointer<OutputManager> manager_;
	EncoderGroup group_;
	QCheckBox *followSceneCheck_ = nullptr;
	QComboBox *obsSceneCombo_ = nullptr;
	QComboBox *linkSceneCombo_ = nullptr;
	QLabel *linkInfoLabel_ = nullptr;
	QListWidget *sceneList_ = nullptr;
	QListWidget *linkList_ = nullptr;
	QLabel *programLabel_ = nullptr;
	QLabel *itemCountLabel_ = nullptr;
	QComboBox *sourceCombo_ = nullptr;
	QListWidget *itemList_ = nullptr;
	QSpinBox *xSpin_ = nullptr;
	QSpinBox *ySpin_ = nullptr;
	QSpinBox *widthSpin_ = nullptr;
	QSpinBox *heightSpin_ = nullptr;
	QComboBox *fitModeCombo_ = nullptr;
	QCheckBox *visibleCheck_ = nullptr;
	QCheckBox *snapCheck_ = nullptr;
	QToolButton *setupToggle_ = nullptr;
	QToolButton *transformToggle_ = nullptr;
	QToolButton *obsLinkToggle_ = nullptr;
	QSplitter *listsSplitter_ = nullptr;
	VerticalPreviewWidget *preview_ = nullptr;
	QTimer *saveTimer_ = nullptr;
	int rememberedItemRow_ = -1;
	bool updatingLists_ = false;
};

} // namespace vrx
