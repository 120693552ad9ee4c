#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace plovik {

class AutomaticTermination;

// Ends the program when the queue window lets the system do so (every download has succeeded,
// the window is hidden and the user asked for it): the stand-in for the platform ending an
// application on its own. Looks once a second, after the queue window has loaded; saves first.
class AutomaticQuit : public QObject {
    Q_OBJECT
public:
    AutomaticQuit(AutomaticTermination& termination, std::function<void()> saveAll,
                  std::function<void()> quit, QObject* parent = nullptr);

    void start();
    // One look: saves and quits when termination is allowed; answers whether it quit.
    bool check();

private:
    AutomaticTermination& termination_;
    std::function<void()> saveAll_;
    std::function<void()> quit_;
    QTimer* timer_;
    bool quitting_ = false;
};

} // namespace plovik
