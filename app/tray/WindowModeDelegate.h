#pragma once

#include "app/tray/ApplicationModeManagerDelegate.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace plovik {

// The mode manager's delegate over the queue window: showing it, whether it is active, and the
// add path that drops take.
class WindowModeDelegate : public ApplicationModeManagerDelegate {
public:
    using DropHandler = std::function<bool(const Pasteboard&)>;

    WindowModeDelegate(QWidget* window, DropHandler acceptDrop);

    void showMainWindow() override;
    bool mainWindowIsKey() const override;
    bool acceptDrop(const Pasteboard& pasteboard) override;

private:
    QPointer<QWidget> window_;
    DropHandler acceptDrop_;
};

} // namespace plovik
