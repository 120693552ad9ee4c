/*
 * Ties the download list, its table and the queue controller together in the main window. Actions
 * call the controller, which answers through the view methods in the second half; list changes
 * reach the table through the model. Commands act on target rows, worked out from the table's
 * selection and a briefly remembered clicked row, and updateCommands() derives the enabled states
 * from the same rows. The selection exists both in the list and in the table, and
 * syncingSelection_ keeps the two from echoing each other. The controller must exist before the
 * table is built and the geometry restored, and is shut down before the widgets go.
 */
#include "app/queue/QueueWindow.h"

#include "app/addsheet/AddSheet.h"
#include "app/filters/ScopeBar.h"
#include "app/info/RemoteFileInfoPopover.h"
#include "app/preview/PreviewWindow.h"
#include "app/prompts/CredentialDialog.h"
#include "app/prompts/DesktopPrompts.h"
#include "app/queue/DesktopNotifier.h"
#include "app/queue/DownloadListModel.h"
#include "app/queue/DownloadRowDelegate.h"
#include "app/queue/FileRevealer.h"
#include "app/queue/ThemeIcons.h"
#include "app/tray/WindowCanHide.h"
#include "credentials/AuthenticationManager.h"
#include "input/PKPasteboardExtractor.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "queue/PKQueueSchedulerDelegate.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/PKMetricsManager.h"
#include "shell/ShellDefaults.h"
#include "window/AddSheetModel.h"
#include "window/TargetRows.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

// Resources of a static library are registered by hand, outside any namespace.
static void registerAppResources() {
    Q_INIT_RESOURCE(app);
}

namespace plovik {

namespace {

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return ThemeIcons::icon(name, fallback);
}

} // namespace

QueueWindow::QueueWindow(RemoteFilesArrayController& list, QueueWindowController::Services services,
                         QWidget* parent)
    : QMainWindow(parent), list_(list), prompts_(std::make_shared<DesktopPrompts>(this)) {
    // Has to precede the window icon, because a ":/plovik" path resolves only after the resources
    // are registered.
    registerAppResources();
    setWindowTitle(QStringLiteral("Plovik"));
    setWindowIcon(QIcon(QStringLiteral(":/plovik/plovik.svg")));
    setObjectName(QStringLiteral("QueueWindow"));
    // The defaults are filled in before services is moved into the controller; after the move
    // these fields may no longer be read here.
    if (!services.folderChooser)
        services.folderChooser = prompts_;
    if (!services.userInput)
        services.userInput = prompts_.get();
    // Kept as a member because the destructor needs the same manager to take the dialog out of it
    // again.
    auth_ = services.auth ? services.auth : &AuthenticationManager::sharedManager();
    credentialDialog_ = std::make_shared<CredentialDialog>();
    auth_->promptController().setView(credentialDialog_);

    // The controller receives this window as its view while the table and actions do not exist
    // yet. It cannot come later, since the builders hand out callbacks to it and restoring the
    // geometry reads its defaults.
    controller_ = std::make_unique<QueueWindowController>(list_, *this, std::move(services));
    buildActions();
    buildTable();
    buildMenus();
    buildToolbar();
    statusLabel_ = new QLabel(this);
    statusBar()->addWidget(statusLabel_);
    restoreGeometryFromSettings();

    connect(controller_.get(), &QueueWindowController::currentStateChanged, this,
            [this] { commandsUpdate_.request(); });
    connect(&list_, &RemoteFilesArrayController::allChildStatesChanged, this,
            [this] { commandsUpdate_.request(); });
    connect(&list_, &RemoteFilesArrayController::selectionChanged, this,
            &QueueWindow::selectionChangedInList);
    animation_.setInterval(40);
    connect(&animation_, &QTimer::timeout, this, &QueueWindow::animateProgressBars);
    // The timer stops itself when no animated bar is in view, so whatever may bring one in starts
    // it again: changed data, new rows, a new layout, scrolling. Calling start() on a running
    // timer would restart its 40 ms, and changes arriving faster than that would keep putting off
    // the tick; hence the isActive() check.
    const auto animateIfNeeded = [this] {
        if (!animation_.isActive())
            animation_.start();
    };
    connect(model_, &QAbstractItemModel::dataChanged, this, animateIfNeeded);
    connect(model_, &QAbstractItemModel::rowsInserted, this, animateIfNeeded);
    connect(model_, &QAbstractItemModel::layoutChanged, this, animateIfNeeded);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, animateIfNeeded);
    animation_.start();
    // Sets the first enabled states and the count in the status bar. It reads the model, the table
    // and the label, so it runs after all of them are built.
    updateCommands();
}

QueueWindow::~QueueWindow() {
    // The controller stops its work while it and this window are whole (stopping turns the event
    // loop), then goes first: its last calls reach this view.
    controller_->shutDown();
    animation_.stop();
    controller_.reset();
    // The credential store may outlive the window (the process's does), its dialog must not.
    if (auth_->promptController().view() == credentialDialog_)
        auth_->promptController().setView(nullptr);
}

// --- building ----------------------------------------------------------------------------------

void QueueWindow::buildActions() {
    // Builds an action owned by the window. The command is a member pointer applied to controller_
    // when the action fires, so actions need no slot of their own.
    const auto make = [this](const QString& text, const QIcon& icon, const QKeySequence& shortcut,
                             void (QueueWindowController::*command)()) {
        auto* action = new QAction(icon, text, this);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        // Info, paste and quit pass null here and are connected separately, because they go to the
        // window or the application rather than straight to the controller.
        if (command)
            connect(action, &QAction::triggered, this, [this, command] { (controller_.get()->*command)(); });
        return action;
    };
    actions_.add =
        make(QStringLiteral("Add Download…"), themeIcon("list-add", QStyle::SP_FileDialogNewFolder),
             QKeySequence::New, &QueueWindowController::showAddSheet);
    actions_.openBundle = make(QStringLiteral("Open .pkdownload File…"),
                               themeIcon("document-open", QStyle::SP_DialogOpenButton), QKeySequence::Open,
                               &QueueWindowController::openDocument);
    actions_.startStop =
        make(QStringLiteral("Start"), themeIcon("media-playback-start", QStyle::SP_MediaPlay),
             QKeySequence(Qt::CTRL | Qt::Key_Return), &QueueWindowController::toggleAutorun);
    // Triggering a checkable action flips its check mark by itself; setStartStopControl() is what
    // puts the mark and the label in line with the queue.
    actions_.startStop->setCheckable(true);
    actions_.pause =
        make(QStringLiteral("Pause"), themeIcon("media-playback-pause", QStyle::SP_MediaPause),
             QKeySequence(Qt::CTRL | Qt::Key_Period), &QueueWindowController::pauseSelectedDownloads);
    actions_.resume =
        make(QStringLiteral("Resume"), themeIcon("media-playback-start", QStyle::SP_MediaPlay),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), &QueueWindowController::resumeSelectedDownloads);
    actions_.reload =
        make(QStringLiteral("Reload"), themeIcon("view-refresh", QStyle::SP_BrowserReload),
             QKeySequence(Qt::CTRL | Qt::Key_R), &QueueWindowController::reloadSelectedDownloads);
    actions_.rename = make(QStringLiteral("Rename…"), QIcon::fromTheme(QStringLiteral("edit-rename")),
                           QKeySequence(Qt::Key_F2), &QueueWindowController::renameSelectedDownloads);
    actions_.remove = make(QStringLiteral("Remove"), themeIcon("list-remove", QStyle::SP_DialogDiscardButton),
                           QKeySequence::Delete, &QueueWindowController::removeSelected);
    actions_.removeWithData =
        make(QStringLiteral("Remove with Data…"), themeIcon("edit-delete", QStyle::SP_TrashIcon),
             QKeySequence(Qt::SHIFT | Qt::Key_Delete), &QueueWindowController::removeSelectedWithData);
    actions_.reveal =
        make(QStringLiteral("Show in the File Manager"), themeIcon("folder-open", QStyle::SP_DirOpenIcon),
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), &QueueWindowController::showInFinder);
    actions_.info =
        make(QStringLiteral("Show Info"), themeIcon("dialog-information", QStyle::SP_MessageBoxInformation),
             QKeySequence(Qt::CTRL | Qt::Key_I), nullptr);
    // With several target rows only the front one gets a popover, as showInfoFor() keeps a single
    // one open. The action can also fire without targets, hence the check for an empty list.
    connect(actions_.info, &QAction::triggered, this, [this] {
        const std::vector<qsizetype> rows = targetRows();
        if (!rows.empty())
            showInfoFor(model_->index(static_cast<int>(rows.front()), 0));
    });
    actions_.paste = make(QStringLiteral("Paste"), themeIcon("edit-paste", QStyle::SP_FileIcon),
                          QKeySequence::Paste, nullptr);
    connect(actions_.paste, &QAction::triggered, this, &QueueWindow::paste);
    actions_.quit =
        make(QStringLiteral("Quit Plovik"), themeIcon("application-exit", QStyle::SP_DialogCloseButton),
             QKeySequence::Quit, nullptr);
    // Queued, so that the menu or shortcut handling that triggered the action has returned to the
    // event loop before the application begins to quit.
    connect(actions_.quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);
    // A shortcut works only for an action that has been added to a widget. Adding them to the
    // window itself keeps the shortcuts independent of the menus and the toolbar.
    for (QAction* action :
         {actions_.add, actions_.openBundle, actions_.startStop, actions_.pause, actions_.resume,
          actions_.reload, actions_.rename, actions_.remove, actions_.removeWithData, actions_.reveal,
          actions_.info, actions_.paste, actions_.quit})
        addAction(action);
}

void QueueWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addActions({actions_.add, actions_.openBundle});
    file->addSeparator();
    file->addAction(actions_.quit);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(actions_.paste);
    edit->addSeparator();
    edit->addActions({actions_.rename, actions_.remove, actions_.removeWithData});
    QMenu* downloads = menuBar()->addMenu(QStringLiteral("&Downloads"));
    downloads->addAction(actions_.startStop);
    downloads->addSeparator();
    downloads->addActions({actions_.pause, actions_.resume, actions_.reload});
    downloads->addSeparator();
    downloads->addActions({actions_.reveal, actions_.info});
    // Runs before the menu appears, so its entries match the states of that moment. The context
    // menu is not in this list because showContextMenu() updates the commands itself, after
    // setting the clicked row.
    for (QMenu* menu : {file, edit, downloads})
        connect(menu, &QMenu::aboutToShow, this, &QueueWindow::updateCommands);

    contextMenu_ = new QMenu(this);
    contextMenu_->addActions({actions_.pause, actions_.resume, actions_.reload});
    contextMenu_->addSeparator();
    contextMenu_->addActions({actions_.rename, actions_.reveal, actions_.info});
    contextMenu_->addSeparator();
    contextMenu_->addActions({actions_.remove, actions_.removeWithData});
    // The chosen action runs right after the menu hides: the clicked row is forgotten after it.
    connect(contextMenu_, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            clickedRow_.reset();
            // The enabled states were worked out with the clicked row in mind; without this the
            // toolbar would keep showing them although only the selection counts again.
            updateCommands();
        });
    });
}

void QueueWindow::buildToolbar() {
    QToolBar* toolbar = addToolBar(QStringLiteral("Downloads"));
    toolbar->setObjectName(QStringLiteral("QueueToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->addActions({actions_.add, actions_.startStop});
    toolbar->addSeparator();
    // Pausing, resuming and reloading single downloads stay in the menus: beside the queue's own
    // start/pause control they would read the same.
    toolbar->addActions({actions_.remove, actions_.reveal});
}

void QueueWindow::buildTable() {
    model_ = new DownloadListModel(
        list_, [this] { return controller_->schedulerIsActive(); }, this);
    // Drops take the window's acceptDrop() rather than the controller's, so that accepted ones are
    // counted.
    model_->setDropHandler([this](const Pasteboard& pasteboard) { return acceptDrop(pasteboard); });
    delegate_ = new DownloadRowDelegate(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("DownloadList"));
    table_->setModel(model_);
    table_->setItemDelegate(delegate_);
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    // With fixed sections the view takes each height from the default size and does not ask the
    // delegate, so that size has to equal the height the delegate paints.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(DownloadRowDelegate::rowHeight);
    table_->setShowGrid(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // One step scrolls 60 / 3 = 20 pixels, so three steps move the list by a whole row.
    table_->verticalScrollBar()->setSingleStep(DownloadRowDelegate::rowHeight / 3);
    table_->setDragEnabled(true);
    table_->setAcceptDrops(true);
    table_->setDropIndicatorShown(true);
    // With overwriting off, a drop can land between rows instead of replacing the item beneath it,
    // which reordering by drag depends on.
    table_->setDragDropOverwriteMode(false);
    table_->setDragDropMode(QAbstractItemView::DragDrop);
    table_->setDefaultDropAction(Qt::MoveAction);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setWordWrap(false);
    scopeBar_ = new ScopeBar(list_, this);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scopeBar_);
    column->addWidget(table_, 1);
    setCentralWidget(central);
    connect(table_, &QWidget::customContextMenuRequested, this, &QueueWindow::showContextMenu);
    // The row counts as clicked just for the length of the call, so target rows asked for within
    // it take the double click into account.
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        withClickedRow(index.row(), [this] { controller_->showInFinder(); });
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QueueWindow::selectionChangedInTable);
    connect(model_, &DownloadListModel::rowsReordered, this, &QueueWindow::selectRows);
    // These two signals share one signature and fit in a loop; dataChanged has another and is
    // connected on its own. The update also rewrites the number of downloads in the status bar.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model_, signal, this, [this] { commandsUpdate_.request(); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { commandsUpdate_.request(); });
    connect(delegate_, &DownloadRowDelegate::infoButtonClicked, this, &QueueWindow::showInfoFor);
    // Limited to the table having the focus, so Space keeps its usual meaning elsewhere, such as
    // pressing a focused button.
    auto* preview = new QShortcut(QKeySequence(Qt::Key_Space), table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(preview, &QShortcut::activated, this, &QueueWindow::togglePreview);
}

void QueueWindow::restoreGeometryFromSettings() {
    // Nothing is saved before the first close, and restoreGeometry() returns false for data it
    // cannot read; both cases end in the default size.
    const QByteArray saved = controller_->defaults().data(geometryKey());
    if (saved.isEmpty() || !restoreGeometry(saved))
        resize(760, 520);
}

void QueueWindow::saveGeometryToSettings() {
    controller_->defaults().setObject(geometryKey(), saveGeometry());
}

// --- commands ----------------------------------------------------------------------------------

std::optional<qsizetype> QueueWindow::clickedRow() const {
    // Rows may have gone since the click, so a remembered row is checked against the present
    // count: with 4 rows, a clicked row 4 is out of range and counts as no click.
    if (clickedRow_ && *clickedRow_ >= 0 && *clickedRow_ < model_->rowCount())
        return *clickedRow_;
    return std::nullopt;
}

std::vector<qsizetype> QueueWindow::targetRows() const {
    std::vector<qsizetype> selection;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        selection.push_back(index.row());
    // selectedRows() promises no order, and rows selected as 5, 2, 3 should be handled as 2, 3, 5.
    std::sort(selection.begin(), selection.end());
    // The qualifier is needed: inside the class the bare name finds this member function and hides
    // the free one.
    return plovik::targetRows(selection, clickedRow());
}

void QueueWindow::updateStatusLabel() {
    const int count = model_->rowCount();
    statusLabel_->setText(count == 1 ? QStringLiteral("1 download")
                                     : QStringLiteral("%1 downloads").arg(count));
}

void QueueWindow::updateCommands() {
    // The destructor resets the controller while the child widgets still exist, so an update
    // arriving after that has to find its way out here.
    if (!controller_)
        return;
    std::vector<RemoteFilePtr> targets;
    for (const qsizetype row : targetRows()) {
        // The rules dereference every target, so a row for which the model gives no file must not
        // get into the list.
        if (RemoteFilePtr file = model_->fileAt(static_cast<int>(row)))
            targets.push_back(std::move(file));
    }
    const QueueCommandRules rules = QueueCommandRules::of(targets, controller_->currentState());
    actions_.pause->setEnabled(rules.pause);
    actions_.resume->setEnabled(rules.resume);
    actions_.reload->setEnabled(rules.reload);
    actions_.rename->setEnabled(rules.rename);
    actions_.remove->setEnabled(rules.remove);
    actions_.removeWithData->setEnabled(rules.remove);
    actions_.reveal->setEnabled(rules.reveal);
    // Info, like both ways of removing, needs no more than a target row, and that is exactly what
    // rules.remove says.
    actions_.info->setEnabled(rules.remove);
    actions_.startStop->setEnabled(rules.startStop);
    actions_.add->setEnabled(rules.add);
    actions_.openBundle->setEnabled(rules.openBundle);
    updateStatusLabel();
}

// Runs a command with a row set as clicked and leaves no clicked row behind; an earlier one is not
// restored. It suits commands that read their targets before returning, as the row is gone
// afterwards. With no row given, the selection alone counts.
void QueueWindow::withClickedRow(std::optional<int> row, const std::function<void()>& command) {
    clickedRow_ = row;
    command();
    clickedRow_.reset();
}

// A click on the empty area below the rows clears the clicked row, so the menu then applies to the
// selection. popup() returns at once, which is why the row is not reset here as in
// withClickedRow() but once the menu has hidden.
QMenu* QueueWindow::showContextMenu(const QPoint& pos) {
    const QModelIndex index = table_->indexAt(pos);
    if (index.isValid())
        clickedRow_ = index.row();
    else
        clickedRow_.reset();
    updateCommands();
    contextMenu_->popup(table_->viewport()->mapToGlobal(pos));
    return contextMenu_;
}

void QueueWindow::paste() {
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    const bool listHasFocus = table_->hasFocus() || QApplication::focusWidget() == table_;
    // The pasteboard is built only if the list has the focus and the clipboard has data; a null
    // pointer never gets dereferenced. The controller is called directly, so a paste does not
    // count as a drag and drop.
    if (listHasFocus && clipboard && controller_->acceptDrop(Pasteboard::fromMimeData(*clipboard)))
        return;
    QApplication::beep();
    emit pasteRefused();
}

bool QueueWindow::acceptDrop(const Pasteboard& pasteboard) {
    if (!controller_->acceptDrop(pasteboard))
        return false;
    // Counted after the controller has accepted, so refused drops leave the number unchanged.
    PKMetricsManager::sharedManager().incrementAndGet(PKMetricsManager::dragAndDrops());
    return true;
}

// Selects a block and scrolls to its end: first 3 and count 2 select rows 3 and 4 and bring row 4
// into view. A count of 0 would put the last row before the first, hence the early return.
void QueueWindow::selectRows(int first, int count) {
    if (count <= 0)
        return;
    QItemSelection rows(model_->index(first, 0), model_->index(first + count - 1, 0));
    table_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(model_->index(first + count - 1, 0));
}

void QueueWindow::selectionChangedInTable() {
    if (syncingSelection_)
        return;
    std::vector<RemoteFilePtr> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        selected.push_back(model_->fileAt(index.row()));
    // Setting the selection can make the list emit selectionChanged within this call. The flag
    // makes selectionChangedInList() ignore that echo, which would otherwise write the selection
    // back into the table while it is still reporting its own change.
    syncingSelection_ = true;
    list_.setSelectedObjects(std::move(selected));
    syncingSelection_ = false;
    commandsUpdate_.request();
}

// The list owns the selection: when it changes it (clears it after a removal, puts a retry's
// fresh copy in its record's place), the table follows.
void QueueWindow::selectionChangedInList() {
    if (syncingSelection_)
        return;
    QItemSelection rows;
    for (const RemoteFilePtr& file : list_.selectedObjects()) {
        const int row = model_->rowOf(file.get());
        // A selected file without a row in the model is passed over. If no row is left, the empty
        // selection below still clears the table.
        if (row >= 0)
            rows.select(model_->index(row, 0), model_->index(row, 0));
    }
    syncingSelection_ = true;
    table_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncingSelection_ = false;
    commandsUpdate_.request();
}

// Space in the list: the preview of the selected finished files, which follows the selection.
void QueueWindow::togglePreview() {
    // The preview is created at the first use and then kept, so the connection is made once
    // however often Space is pressed.
    if (!preview_) {
        preview_ = new PreviewWindow(this);
        connect(&list_, &RemoteFilesArrayController::selectionChanged, preview_, [this] {
            // A hidden preview does not follow the selection, so showFiles() is called again
            // before it is next shown.
            if (preview_->isVisible())
                preview_->showFiles(list_.selectedObjects());
        });
    }
    if (preview_->isVisible()) {
        preview_->hide();
        return;
    }
    preview_->showFiles(list_.selectedObjects());
    preview_->show();
    // Asks for the focus back from the preview, since the Space that closes it is heard only while
    // the list has the focus.
    activateWindow();
}

// One popover at a time: a new one replaces the one shown. Only segmented downloads have one.
void QueueWindow::showInfoFor(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // Closing comes before the type check, so asking for info on a download without a popover
    // still closes the one on screen.
    for (RemoteFileInfoPopover* shown : findChildren<RemoteFileInfoPopover*>())
        shown->close();
    // The cast gives null both for another kind of download and for a row without a file.
    auto file = std::dynamic_pointer_cast<CURLRemoteFile>(model_->fileAt(index.row()));
    if (!file)
        return;
    auto* popover = new RemoteFileInfoPopover(std::move(file), this);
    const QRect button = DownloadRowDelegate::infoButtonRect(table_->visualRect(index));
    // visualRect() is relative to the viewport, so the button's corner is mapped to the screen
    // from there; its size needs no conversion.
    popover->showNextTo(QRect(table_->viewport()->mapToGlobal(button.topLeft()), button.size()));
}

// --- QueueWindowView -----------------------------------------------------------------------------

bool QueueWindow::isWindowVisible() const {
    // A minimized window still reports isVisible() as true, so it has to be ruled out separately.
    return isVisible() && !isMinimized();
}

void QueueWindow::setCanHide(bool canHide) {
    // closeEvent() reads this member: while it is false, closing the window is refused.
    canHide_ = canHide;
    WindowCanHide::set(this, canHide);
}

void QueueWindow::setStartStopControl(const QString& label, bool on) {
    actions_.startStop->setText(label);
    // setChecked() does not emit triggered, so showing the state does not run toggleAutorun()
    // again. The icon shows what a click would do: pause when on, play when off.
    actions_.startStop->setChecked(on);
    actions_.startStop->setIcon(on ? themeIcon("media-playback-pause", QStyle::SP_MediaPause)
                                   : themeIcon("media-playback-start", QStyle::SP_MediaPlay));
}

AlertQueue& QueueWindow::alerts() const {
    return prompts_->alerts();
}

void QueueWindow::presentError(const Error& error) {
    prompts_->presentError(error);
}

void QueueWindow::showAlert(const QString& message, const QString& informativeText,
                            const QStringList& buttons, std::function<void(int)> completion) {
    prompts_->showAlert(message, informativeText, buttons, std::move(completion));
}

std::pair<int, int> QueueWindow::visibleRows() const {
    // The range is inclusive, so a last row of -1 makes a loop from 0 do nothing.
    if (model_->rowCount() == 0)
        return {0, -1};
    const int first = std::max(table_->rowAt(0), 0);
    // rowAt() gives -1 when the rows end above the bottom edge. In a viewport 300 pixels high,
    // three rows fill 180, rowAt(299) is -1, and the last row becomes 2.
    int last = table_->rowAt(table_->viewport()->height() - 1);
    if (last < 0)
        last = model_->rowCount() - 1;
    return {first, last};
}

void QueueWindow::updateTransferStatus() {
    const auto [first, last] = visibleRows();
    // Rows out of view are left alone, so a long list does not add work to each status update.
    model_->refresh(first, last);
}

// Moves the band of the indeterminate bars that animate; stops until the rows change when none
// is on screen, so an idle window does not wake up 25 times a second.
void QueueWindow::animateProgressBars() {
    bool animating = false;
    const auto [first, last] = visibleRows();
    // For a hidden window the loop ends before its first row and animating stays false, so the
    // timer stops then as well.
    for (int row = first; isVisible() && row <= last; ++row) {
        const QModelIndex index = model_->index(row, 0);
        if (index.data(DownloadListModel::IndeterminateRole).toBool() &&
            index.data(DownloadListModel::AnimatedRole).toBool()) {
            // Repaints just the rows with a moving band and leaves the rest of the list as it is.
            table_->viewport()->update(table_->visualRect(index));
            animating = true;
        }
    }
    if (!animating)
        animation_.stop();
}

void QueueWindow::deliverNotification(const QString& title, const QString& informativeText) {
    DesktopNotifier::notify(title, informativeText);
}

void QueueWindow::revealFiles(const QList<QUrl>& files) {
    FileRevealer::reveal(files);
}

void QueueWindow::chooseBundleFiles(std::function<void(QList<QUrl>)> completion) {
    auto* panel = new QFileDialog(this, QStringLiteral("Open .pkdownload File"));
    panel->setObjectName(QStringLiteral("bundlePanel"));
    // open() does not wait for an answer, so the panel cannot live on the stack and deletes itself
    // when closed.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    // Bundles are folders: the panel chooses folders, several at once in Qt's own panel (the
    // desktop's chooser takes one folder only), and what is not a bundle is left out.
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // These views carry the object names of Qt's own panel and exist only there, so this must
    // follow the option that turns the native one off.
    for (QAbstractItemView* view :
         panel->findChildren<QAbstractItemView*>(QString(), Qt::FindChildrenRecursively)) {
        if (view->objectName() == QStringLiteral("listView") ||
            view->objectName() == QStringLiteral("treeView"))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    connect(panel, &QFileDialog::filesSelected, panel, [completion](const QStringList& paths) {
        QList<QUrl> bundles;
        for (const QString& path : paths) {
            const QUrl url = QUrl::fromLocalFile(path);
            if (PKPasteboardExtractor::hasBundleExtension(url))
                bundles.append(url);
        }
        completion(bundles);
    });
    // Cancelling answers with an empty list, just as choosing nothing but ordinary folders does,
    // so the completion cannot tell the two apart.
    connect(panel, &QDialog::rejected, panel, [completion] { completion({}); });
    panel->setWindowModality(Qt::WindowModal);
    panel->open();
}

// The parameter stays unnamed because a reference cannot share ownership; the sheet gets what
// controller_->addSheet() returns instead.
void QueueWindow::showAddSheet(AddSheetModel&) {
    // The controller holds the model until the sheet answers; the sheet keeps it alive as well.
    auto* sheet = new AddSheet(
        controller_->addSheet(), *prompts_, [this](const Error& error) { presentError(error); }, this);
    sheet->setHelpPage(QUrl(controller_->defaults().string(ShellDefaults::addSheetHelpPageKey())));
    sheet->open();
}

void QueueWindow::bringToFront() {
    // Comes first, because a hidden window cannot be raised or activated.
    show();
    raise();
    activateWindow();
}

namespace {
// One opener serves every window of the process. It is created empty at the first call, and the
// returned reference lets the setter replace it.
QueueWindow::BrowserOpener& browserOpener() {
    static QueueWindow::BrowserOpener opener;
    return opener;
}
} // namespace

void QueueWindow::setBrowserOpener(BrowserOpener opener) {
    browserOpener() = std::move(opener);
}

void QueueWindow::openBrowserFor(const RemoteFilePtr& file,
                                 std::function<void(quint64, RemoteFilePtr)> completion) {
    // Without an opener the completion is called before this method returns, with a null file, so
    // the caller must be ready for an immediate answer.
    if (!browserOpener()) {
        completion(PKBrowserEndReason::Closed, nullptr);
        return;
    }
    browserOpener()(this, *controller_, file, std::move(completion));
}

// --- window events -------------------------------------------------------------------------------

void QueueWindow::closeEvent(QCloseEvent* event) {
    // An ignored close event keeps the window open; the geometry is not saved and the controller
    // is not told.
    if (!canHide_) {
        event->ignore();
        return;
    }
    saveGeometryToSettings();
    QMainWindow::closeEvent(event);
    controller_->windowWillClose();
}

void QueueWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange arrives both on gaining and on losing activation; the second test keeps the
    // gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        controller_->windowDidBecomeMain();
}

} // namespace plovik
