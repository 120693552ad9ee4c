#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace plovik::test {

class TempDir;

// A D-Bus daemon of the test's own on a socket in a temporary folder. It has no service folders,
// so nothing on it is started on demand. Stopped with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon; false (with the reason in failure) when it does not come up.
    bool start(QString* failure);
    QString address() const { return address_; }

private:
    std::unique_ptr<TempDir> dir_;
    QProcess daemon_;
    QString address_;
};

} // namespace plovik::test
