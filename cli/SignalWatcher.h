#pragma once

#include <QObject>

class QSocketNotifier;

namespace plovik {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread, so that the run can save its
// progress before it ends, and SIGWINCH (a changed terminal size) into another. The handler
// itself only writes the signal number into a pipe.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // True once SIGINT or SIGTERM has arrived, before terminationRequested is delivered (a
    // question the signal cut short returns first).
    static bool terminationPending();
    // Becomes readable, and stays so, once SIGINT or SIGTERM has arrived, whichever thread took
    // it: a question waiting on the terminal polls it beside standard input. -1 without a watcher.
    static int terminationDescriptor();

signals:
    void terminationRequested(int signalNumber);
    void windowResized();

private:
    static void handle(int signalNumber);
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace plovik
