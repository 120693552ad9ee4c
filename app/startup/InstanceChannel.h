#pragma once

#include "common/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace plovik {

// The arguments of one `plovik ARG...` run, as handed to the running instance.
struct LaunchRequest {
    QStringList arguments;
    QString workingDirectory;
};

// Keeps one instance of the program per user: the first one listens on a local socket that only
// its user can reach, later ones hand their arguments over it and end. Connections from a process
// of another user are refused (the peer's credentials are checked, not only the socket's mode).
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // $XDG_RUNTIME_DIR/plovik-instance, or a folder of this user's own in the temporary folder.
    static QString socketPath(Error* error = nullptr);

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Hands request to a running instance and waits for it to take it; false when none runs.
    // connectTimeoutMs bounds only reaching the socket: an instance that has accepted the
    // connection may be busy starting up, so its answer is awaited for as long as the connection
    // stays open (up to replyTimeoutMs). Giving up early and sending again would hand the same
    // arguments over twice.
    bool sendToRunningInstance(const LaunchRequest& request, int connectTimeoutMs = 5000) const;
    // Starts listening; a socket file left by an instance that ended is replaced, one that an
    // instance still listens on is not.
    bool listen(Error* error = nullptr);

    // The largest request accepted.
    static constexpr qint64 maximumRequestSize = 1 << 20;
    // How long a connected sender waits for the running instance to take its request.
    static constexpr int replyTimeoutMs = 60'000;

signals:
    void requestReceived(const plovik::LaunchRequest& request);

private:
    void acceptConnection(QLocalSocket* socket);
    void readRequest(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_;
};

} // namespace plovik
