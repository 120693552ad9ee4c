#pragma once

#include <QObject>

class QTimer;

namespace plovik {

class QueueWindowView;
class RemoteFilesArrayController;

// The queue window's base: the download list it shows, the view that shows it, and the two ticks
// of the application (every second, every ten seconds) started when the window has loaded.
class PKBaseWindowController : public QObject {
    Q_OBJECT
public:
    PKBaseWindowController(RemoteFilesArrayController& list, QueueWindowView& view,
                           QObject* parent = nullptr);
    ~PKBaseWindowController() override;

    virtual void windowDidLoad();
    // Overrides call the base class first.
    virtual void everyOneSecond() {}
    virtual void everyTenSeconds() {}

    RemoteFilesArrayController& remoteFilesArrayController() const { return list_; }
    QueueWindowView& view() const { return view_; }
    QTimer* oneSecondTick() const { return oneSecondTick_; }
    QTimer* tenSecondTick() const { return tenSecondTick_; }

protected:
    // A download of the list changed state, the shown downloads changed, or the window state
    // changed. Overrides call the base class first; the base does nothing.
    virtual void stateChangeObserved() {}

private:
    RemoteFilesArrayController& list_;
    QueueWindowView& view_;
    QTimer* oneSecondTick_ = nullptr;
    QTimer* tenSecondTick_ = nullptr;
};

} // namespace plovik
