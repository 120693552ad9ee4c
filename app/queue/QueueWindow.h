#pragma once

#include "app/queue/QueueCommandRules.h"
#include "common/CoalescedCall.h"
#include "window/QueueWindowController.h"
#include "window/QueueWindowView.h"

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QTableView;

namespace plovik {

class AuthenticationManager;
class CredentialDialog;
class AlertQueue;
class DesktopPrompts;
class DownloadListModel;
class DownloadRowDelegate;
class PreviewWindow;
class RemoteFilesArrayController;
class ScopeBar;

// The queue window: the download list with its toolbar, menus and context menu, drawn for the
// queue window controller, which it owns and which decides everything the window shows. The
// commands act on the target rows: the right-clicked (or double-clicked) row when it lies outside
// the selection, otherwise the selection.
class QueueWindow : public QMainWindow, public QueueWindowView {
    Q_OBJECT
public:
    // The commands, by what they do; each is also in a menu, most in the toolbar.
    struct Actions {
        QAction* add = nullptr;
        QAction* openBundle = nullptr;
        QAction* startStop = nullptr;
        QAction* pause = nullptr;
        QAction* resume = nullptr;
        QAction* reload = nullptr;
        QAction* rename = nullptr;
        QAction* remove = nullptr;
        QAction* removeWithData = nullptr;
        QAction* reveal = nullptr;
        QAction* info = nullptr;
        QAction* paste = nullptr;
        QAction* quit = nullptr;
    };

    // Settings key of the window's size and position.
    static QString geometryKey() { return QStringLiteral("QueueWindowGeometry"); }

    QueueWindow(RemoteFilesArrayController& list, QueueWindowController::Services services,
                QWidget* parent = nullptr);
    ~QueueWindow() override;

    QueueWindowController& controller() const { return *controller_; }
    QTableView* tableView() const { return table_; }
    DownloadListModel* model() const { return model_; }
    ScopeBar* scopeBar() const { return scopeBar_; }
    // The preview window, once Space has opened it.
    PreviewWindow* previewWindow() const { return preview_; }
    void togglePreview();
    const Actions& actions() const { return actions_; }
    std::shared_ptr<CredentialDialog> credentialDialog() const { return credentialDialog_; }
    // The window's alerts, one at a time: alerts of others (the version check's) go here too.
    AlertQueue& alerts() const;
    // The context menu for the row at pos of the table's viewport, shown with popup().
    QMenu* showContextMenu(const QPoint& pos);
    // Brings every command's enabled state up to date now.
    void updateCommands();
    // The rows the commands act on: the clicked row alone when it lies outside the selection,
    // otherwise the selection (read from the table, so that a large selection costs no lookups).
    std::vector<qsizetype> targetRows() const;
    // Pastes the clipboard into the list; beeps when the list does not have the focus or when
    // the clipboard holds no address.
    void paste();

    // QueueWindowView
    bool isWindowVisible() const override;
    void setCanHide(bool canHide) override;
    void setStartStopControl(const QString& label, bool on) override;
    void presentError(const Error& error) override;
    void showAlert(const QString& message, const QString& informativeText, const QStringList& buttons,
                   std::function<void(int button)> completion) override;
    std::optional<qsizetype> clickedRow() const override;
    void updateTransferStatus() override;
    void deliverNotification(const QString& title, const QString& informativeText) override;
    void revealFiles(const QList<QUrl>& files) override;
    void chooseBundleFiles(std::function<void(QList<QUrl> bundles)> completion) override;
    void showAddSheet(AddSheetModel& sheet) override;
    void bringToFront() override;
    void openBrowserFor(const RemoteFilePtr& file,
                        std::function<void(quint64 reason, RemoteFilePtr replacement)> completion) override;

    // Opens the embedded browser over a window on a download's page, answering through completion.
    // The desktop program sets the browser library's (openQueueBrowser); without one a page is
    // closed at once, so that programs and tests without the browser never load its engine.
    using BrowserOpener =
        std::function<void(QWidget* window, QueueWindowController& controller, const RemoteFilePtr& file,
                           std::function<void(quint64 reason, RemoteFilePtr caught)> completion)>;
    static void setBrowserOpener(BrowserOpener opener);

signals:
    // The paste found nothing to add, or the list did not have the focus.
    void pasteRefused();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbar();
    void buildTable();
    void restoreGeometryFromSettings();
    void saveGeometryToSettings();
    void selectionChangedInTable();
    void selectionChangedInList();
    void selectRows(int first, int count);
    void showInfoFor(const QModelIndex& index);
    bool acceptDrop(const Pasteboard& pasteboard);
    void animateProgressBars();
    void updateStatusLabel();
    // first..last rows on screen; last < first when none.
    std::pair<int, int> visibleRows() const;
    // Runs command with the clicked row as the target row, then forgets it.
    void withClickedRow(std::optional<int> row, const std::function<void()>& command);

    RemoteFilesArrayController& list_;
    AuthenticationManager* auth_ = nullptr;
    std::shared_ptr<DesktopPrompts> prompts_;
    std::shared_ptr<CredentialDialog> credentialDialog_;
    QTableView* table_ = nullptr;
    DownloadListModel* model_ = nullptr;
    DownloadRowDelegate* delegate_ = nullptr;
    ScopeBar* scopeBar_ = nullptr;
    PreviewWindow* preview_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    Actions actions_;
    std::optional<int> clickedRow_;
    bool canHide_ = true;
    bool syncingSelection_ = false;
    QTimer animation_;
    std::unique_ptr<QueueWindowController> controller_;
    CoalescedCall commandsUpdate_{this, [this] { updateCommands(); }};
};

} // namespace plovik
