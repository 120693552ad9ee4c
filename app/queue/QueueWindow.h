#pragma once

#include "window/QueueWindowController.h"
#include "window/QueueWindowView.h"

#include <QMainWindow>
#include <memory>

class QTableView;

namespace plovik {

class RemoteFilesArrayController;

// The queue window: the download list with its toolbar, menus and context menu, drawn for the
// queue window controller, which it owns and which decides everything the window shows.
class QueueWindow : public QMainWindow, public QueueWindowView {
    Q_OBJECT
public:
    QueueWindow(RemoteFilesArrayController& list, QueueWindowController::Services services,
                QWidget* parent = nullptr);
    ~QueueWindow() override;

    QueueWindowController& controller() const { return *controller_; }
    QTableView* tableView() const { return table_; }

    // QueueWindowView
    bool isWindowVisible() const override;
    void setCanHide(bool canHide) override;
    void setStartStopControl(const QString& label, bool on) override;
    void presentError(const Error& error) override;
    int runAlert(const QString& message, const QString& informativeText, const QStringList& buttons) override;
    std::vector<qsizetype> targetRows() const override;
    void updateTransferStatus() override;
    void deliverNotification(const QString& title, const QString& informativeText) override;
    void revealFiles(const QList<QUrl>& files) override;
    QList<QUrl> chooseBundleFiles() override;
    void showAddSheet(AddSheetModel& sheet) override;
    quint64 openBrowserFor(const RemoteFilePtr& file, RemoteFilePtr* replacement) override;

private:
    RemoteFilesArrayController& list_;
    QTableView* table_ = nullptr;
    bool canHide_ = true;
    std::unique_ptr<QueueWindowController> controller_;
};

} // namespace plovik
