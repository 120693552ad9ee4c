#include "app/tray/SystemTrayPresence.h"

#include "app/tray/WindowCanHide.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace plovik {

namespace {

// The application's own icon; a drawn arrow where none was set, so the tray never shows a blank.
QIcon trayIconImage() {
    const QIcon windowIcon = QApplication::windowIcon();
    if (!windowIcon.isNull() && !windowIcon.availableSizes().isEmpty())
        return windowIcon;
    if (!windowIcon.isNull() && !windowIcon.pixmap(22, 22).isNull())
        return windowIcon;
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2d, 0x6c, 0xdf));
    painter.drawRect(9, 2, 4, 10);
    painter.drawPolygon(QPolygon({QPoint(4, 11), QPoint(18, 11), QPoint(11, 18)}));
    painter.drawRect(3, 19, 16, 2);
    return QIcon(pixmap);
}

bool isApplicationWindow(const QWidget* widget) {
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && widget->parentWidget() == nullptr &&
           (type == Qt::Window || type == Qt::Tool);
}

} // namespace

SystemTrayPresence::SystemTrayPresence(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {}

SystemTrayPresence::~SystemTrayPresence() {
    delete tray_;
}

void SystemTrayPresence::adoptWindow(QWidget* window) {
    if (!adopted_.contains(window))
        adopted_.append(window);
    applyTo(window);
}

bool SystemTrayPresence::isTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayPresence::showTrayIcon() {
    if (tray_)
        return;
    tray_ = new QSystemTrayIcon(trayIconImage());
    tray_->setToolTip(QStringLiteral("Plovik"));
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context menu is the desktop's to open; a click (or a middle click) is ours.
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) && clicked_)
            clicked_();
    });
    tray_->show();
    updateQuitOnLastWindowClosed();
}

void SystemTrayPresence::removeTrayIcon() {
    if (!tray_)
        return;
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
    updateQuitOnLastWindowClosed();
}

void SystemTrayPresence::popUpTrayMenu() {
    if (menu_)
        menu_->popup(QCursor::pos());
}

void SystemTrayPresence::setWindowsInTaskbar(bool inTaskbar) {
    inTaskbar_ = inTaskbar;
    for (QWidget* window : windows())
        applyTo(window);
}

bool SystemTrayPresence::windowsInTaskbar() const {
    if (inTaskbar_)
        return true;
    const QList<QWidget*> all = windows();
    return std::any_of(all.begin(), all.end(),
                       [](QWidget* window) { return window->windowType() != Qt::Tool; });
}

void SystemTrayPresence::applyTo(QWidget* window) {
    const Qt::WindowType wanted = inTaskbar_ ? Qt::Window : Qt::Tool;
    if (window->windowType() == wanted)
        return;
    const bool wasVisible = window->isVisible();
    const QByteArray geometry = window->saveGeometry();
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | wanted);
    // Coming back into the taskbar hides nothing; leaving it hides the windows that may hide.
    if (wasVisible && (inTaskbar_ || !WindowCanHide::get(window))) {
        window->restoreGeometry(geometry);
        window->show();
    }
}

QList<QWidget*> SystemTrayPresence::windows() const {
    QList<QWidget*> result;
    for (const QPointer<QWidget>& window : adopted_) {
        if (window)
            result.append(window);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!result.contains(widget) && isApplicationWindow(widget) && widget->isVisible())
            result.append(widget);
    }
    return result;
}

void SystemTrayPresence::updateQuitOnLastWindowClosed() {
    // With a tray icon the application lives on in the tray when its windows are closed; without
    // one that the desktop shows, nothing would be left to reach it by.
    QApplication::setQuitOnLastWindowClosed(tray_ == nullptr || !isTrayAvailable());
}

} // namespace plovik
