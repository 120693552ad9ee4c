#include "app/queue/QueueWindow.h"

#include "app/tray/WindowCanHide.h"
#include "queue/RemoteFilesArrayController.h"

#include <QTableView>

namespace plovik {

QueueWindow::QueueWindow(RemoteFilesArrayController& list, QueueWindowController::Services services,
                         QWidget* parent)
    : QMainWindow(parent), list_(list) {
    setWindowTitle(QStringLiteral("Plovik"));
    setWindowIcon(QIcon(QStringLiteral(":/plovik/plovik.svg")));
    table_ = new QTableView(this);
    setCentralWidget(table_);
    resize(720, 480);
    controller_ = std::make_unique<QueueWindowController>(list_, *this, std::move(services));
}

QueueWindow::~QueueWindow() = default;

bool QueueWindow::isWindowVisible() const {
    return isVisible();
}

void QueueWindow::setCanHide(bool canHide) {
    canHide_ = canHide;
    WindowCanHide::set(this, canHide);
}

void QueueWindow::setStartStopControl(const QString&, bool) {}

void QueueWindow::presentError(const Error&) {}

int QueueWindow::runAlert(const QString&, const QString&, const QStringList&) {
    return -1;
}

std::vector<qsizetype> QueueWindow::targetRows() const {
    return {};
}

void QueueWindow::updateTransferStatus() {}

void QueueWindow::deliverNotification(const QString&, const QString&) {}

void QueueWindow::revealFiles(const QList<QUrl>&) {}

QList<QUrl> QueueWindow::chooseBundleFiles() {
    return {};
}

void QueueWindow::showAddSheet(AddSheetModel&) {}

quint64 QueueWindow::openBrowserFor(const RemoteFilePtr&, RemoteFilePtr*) {
    return 0;
}

} // namespace plovik
