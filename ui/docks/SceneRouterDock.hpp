#pragma once

#include "DeferredRefresh.hpp"

#include <core/OutputTarget.hpp>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QShowEvent;
class QVBoxLayout;

namespace vrx {

class OutputManager;

// Only targets of the host's main output can stream a host scene of their own.
bool canRouteScenes(const OutputTarget &target);
// The name trimmed, or "Untitled".
QString targetDisplayName(const OutputTarget &target);
QString outputKindLabel(int encoderGroup);
QString sceneModeTooltip(const OutputTarget &target);

// The scene routing panel: one card per target to choose which host scene it streams. It keeps no routing state:
// every choice goes to the output manager, which stores and saves it, and each refresh rebuilds the cards from
// the manager's targets and the host's current scene. Changes are coalesced into one rebuild while the dock is
// visible. User-interface thread only.
class SceneRouterDock : public QWidget {
	Q_OBJECT

public:
	// The manager is held as MainDock.hpp says; without one the dock builds no cards.
	SceneRouterDock(OutputManager *manager, QWidget *parent);

public Q_SLOTS:
	// Also the way to tell the dock that the host switched its program scene: no manager signal reports it.
	void scheduleRefresh();
	void refresh();

protected:
	void showEvent(QShowEvent *event) override;

private:
	QWidget *createOutputSceneRow(const OutputTarget &target, const QStringList &names, const QString &currentName,
				      const QString &currentUuid);
	// The output scene routed for the host's current scene; empty when none is.
	QString routedOutputScene(const OutputTarget &target, const QString &currentName,
				  const QString &currentUuid) const;
	static void fillSceneCombo(QComboBox *combo, const QStringList &names, const QString &selected,
				   bool withPlaceholder);

	QPointer<OutputManager> outputManager_;
	QLabel *currentSceneLabel_ = nullptr;
	QLabel *summaryLabel_ = nullptr;
	QVBoxLayout *rowsLayout_ = nullptr;
	DeferredRefresh cardsRefresh_;
	bool refreshing_ = false;
};

} // namespace vrx
