/*
 * Hosts the two preferences panes in a stack, with one toolbar action for each, and remembers the
 * window's frame and last pane in the settings. The constructor builds the toolbar and panes, then
 * restores frame and pane while restoring_ is still true, so that restoring does not write back
 * what it reads. From then on a pane choice is stored at once, moves and resizes are stored
 * through a delayed timer, and hiding the window stores the frame immediately.
 */
#include "app/preferences/PreferencesWindow.h"

#include "app/preferences/AdvancedPreferencesPane.h"
#include "app/preferences/GeneralPreferencesPane.h"
#include "app/tray/WindowCanHide.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "window/DockHidingMixinWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

namespace plovik {

namespace {
// Moving or resizing the window stores its frame once it has come to rest.
constexpr int kGeometrySaveDelayMilliseconds = 300;
} // namespace

PreferencesWindow::PreferencesWindow(UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent), defaults_(defaults), stack_(new QStackedWidget(this)),
      paneActions_(new QActionGroup(this)), general_(new GeneralPreferencesPane(defaults)),
      advanced_(new AdvancedPreferencesPane(defaults)), geometrySave_(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Plovik Preferences"));
    setObjectName(QStringLiteral("PreferencesWindow"));
    auto* toolbar = addToolBar(tr("Panes"));
    // addPane() looks the toolbar up by this name, so it has to be set before the first pane is
    // added.
    toolbar->setObjectName(QStringLiteral("panes"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(24, 24));
    // Together with the disabled context menu, this keeps the user from hiding the toolbar and
    // with it the buttons that switch panes.
    toolbar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setCentralWidget(stack_);
    addPane(general_, GeneralPreferencesPane::identifier(), GeneralPreferencesPane::label(),
            GeneralPreferencesPane::toolbarIcon());
    addPane(advanced_, AdvancedPreferencesPane::identifier(), AdvancedPreferencesPane::label(),
            AdvancedPreferencesPane::toolbarIcon());

    geometrySave_->setSingleShot(true);
    geometrySave_->setInterval(kGeometrySaveDelayMilliseconds);
    connect(geometrySave_, &QTimer::timeout, this,
            [this] { defaults_.setObject(geometryKey(), saveGeometry()); });

    // Closing hides the window, so both shortcuts also store the frame through hideEvent().
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    // This size stands when no frame has been stored: restoreGeometry() rejects empty or
    // unrecognised data and leaves the window as it is.
    resize(560, 340);
    restoreGeometry(defaults_.data(geometryKey()));
    selectPane(defaults_.string(selectedPaneKey()));
    // Cleared only after the frame and pane are in place; earlier, selectPane() would store its
    // own starting value.
    restoring_ = false;
    observeTaskbarSwitch();
}

void PreferencesWindow::addPane(QWidget* pane, const QString& identifier, const QString& label,
                                const QIcon& icon) {
    stack_->addWidget(pane);
    QAction* action = paneActions_->addAction(icon, label);
    action->setCheckable(true);
    action->setData(identifier);
    action->setObjectName(identifier);
    findChild<QToolBar*>(QStringLiteral("panes"))->addAction(action);
    connect(action, &QAction::triggered, this, [this, identifier] { selectPane(identifier); });
}

QString PreferencesWindow::selectedPane() const {
    return stack_->currentWidget()->objectName();
}

// Used for toolbar clicks and for the stored choice alike. Any text but the advanced pane's
// identifier, an empty one included, leads to the general pane.
void PreferencesWindow::selectPane(const QString& identifier) {
    QWidget* pane = identifier == AdvancedPreferencesPane::identifier() ? static_cast<QWidget*>(advanced_)
                                                                        : static_cast<QWidget*>(general_);
    stack_->setCurrentWidget(pane);
    // Buttons are matched by comparing their identifier with the pane's object name, and that name
    // is also what gets stored, so each pane's object name must equal its identifier().
    for (QAction* action : paneActions_->actions())
        action->setChecked(action->data().toString() == pane->objectName());
    if (!restoring_)
        defaults_.setObject(selectedPaneKey(), pane->objectName());
}

void PreferencesWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // The frame is stored right here, so a pending delayed save is dropped rather than left to
    // repeat it on a hidden window.
    geometrySave_->stop();
    defaults_.setObject(geometryKey(), saveGeometry());
}

void PreferencesWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    saveGeometryLater();
}

void PreferencesWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    saveGeometryLater();
}

void PreferencesWindow::saveGeometryLater() {
    // Each call restarts the interval: moves at 0, 100 and 250 ms lead to one save, at 550 ms.
    // Moves of a window not yet visible are ignored, since its frame is not the user's doing.
    if (!restoring_ && isVisible())
        geometrySave_->start();
}

void PreferencesWindow::observeTaskbarSwitch() {
    NotificationCenter& center = NotificationCenter::shared();
    // The two notifications work as a pair: hiding is forbidden when the change is announced and
    // allowed again once it is done. Without the second, the window would stay marked as one that
    // cannot hide.
    center.addObserver(
        DockHidingMixinWindowController::willHideDockIconNotification(),
        [this](const Notification&) { WindowCanHide::set(this, false); }, this);
    center.addObserver(
        DockHidingMixinWindowController::didHideDockIconNotification(),
        [this](const Notification&) { WindowCanHide::set(this, true); }, this);
}

} // namespace plovik
