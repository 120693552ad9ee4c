/*
 * Passes the arguments of one launch to the instance already running, over a local socket. The
 * sender writes a framed request and blocks until a one-byte reply or a timeout. The listener
 * checks the peer's user, gathers bytes until the frame is complete, emits requestReceived and
 * then replies. Each accepted socket carries a "taken" property, which readRequest() and the
 * timeout both consult.
 */
#include "app/startup/InstanceChannel.h"

#include "common/ErrorDomains.h"
#include "common/Log.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plovik {

namespace {

constexpr quint32 kRequestMagic = 0x504b4931; // "PKI1"
constexpr char kTakenReply = 'k';

Error posixError(const QString& what) {
    return Error(ErrorDomain::posix(), errno,
                 what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

// A folder only this user may enter: created if missing, refused if anyone else owns it or may
// write into it.
bool ensurePrivateFolder(const QString& path, Error* error) {
    const QByteArray native = QFile::encodeName(path);
    // An existing folder is no error here; whether it is acceptable is decided by the checks
    // below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, posixError(QStringLiteral("Cannot create %1").arg(path)));
        return false;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link placed at this path fails the directory
    // test.
    if (::lstat(native.constData(), &info) != 0) {
        setError(error, posixError(QStringLiteral("Cannot read %1").arg(path)));
        return false;
    }
    // Any permission bit for group or others refuses the folder: 0755 & 077 leaves 055, while 0700
    // leaves 0.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        setError(error, Error(ErrorDomain::plovik(), PlovikErrorCode::General,
                              QStringLiteral("%1 is not a private folder of this user").arg(path)));
        return false;
    }
    return true;
}

// The kernel reports the user of the process at the other end, so nothing the peer sends can
// affect the answer; a failed query counts as another user.
bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred peer {};
    socklen_t length = sizeof(peer);
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) !=
        0)
        return false;
    return peer.uid == ::geteuid();
}

// The system takes a connection for a listening socket even while its program is busy.
bool someoneListens(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(1000);
}

// The frame is an 8-byte header, magic then body size, followed by the body. The stream version is
// pinned to match readRequest(), so both ends encode strings alike; change the two together.
QByteArray encode(const LaunchRequest& request) {
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << request.workingDirectory << request.arguments;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << kRequestMagic << static_cast<quint32>(body.size());
    return framed + body;
}

} // namespace

QString InstanceChannel::socketPath(Error* error) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative path is ignored, as it would depend on the folder each launch starts in.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime)))
        return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("plovik-instance"));
    const QString folder = QDir::temp().filePath(QStringLiteral("plovik-%1").arg(::geteuid()));
    if (!ensurePrivateFolder(folder, error))
        return {};
    return QDir(folder).filePath(QStringLiteral("instance"));
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            acceptConnection(socket);
    });
}

InstanceChannel::~InstanceChannel() = default;

// False also covers a failed write, a lost connection, a reply timeout or an unexpected reply
// byte, so it does not prove that the request was never received.
bool InstanceChannel::sendToRunningInstance(const LaunchRequest& request, int connectTimeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(encode(request));
    if (!socket.waitForBytesWritten(replyTimeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(replyTimeoutMs))
            return false;
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == kTakenReply;
}

bool InstanceChannel::listen(Error* error) {
    // Listening replaces the socket file: it must be one left by an instance that ended.
    if (someoneListens(socketPath_)) {
        setError(error, Error(ErrorDomain::plovik(), PlovikErrorCode::General,
                              QStringLiteral("Another instance listens on %1").arg(socketPath_)));
        return false;
    }
    if (server_->listen(socketPath_))
        return true;
    // The probe found no listener, so a path still in use is a leftover file; it is removed and
    // listening is tried once more.
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(socketPath_);
        if (server_->listen(socketPath_))
            return true;
    }
    setError(error,
             Error(ErrorDomain::plovik(), PlovikErrorCode::General,
                   QStringLiteral("Cannot listen on %1: %2").arg(socketPath_, server_->errorString())));
    return false;
}

void InstanceChannel::acceptConnection(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        PKLogWarn("Refused a request from a process of another user");
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A peer that sends nothing complete in time is dropped.
    QPointer<QLocalSocket> guard(socket);
    // The socket is the timer's context, so the timer goes with it. A request already taken is
    // spared, even if its handling outlasts the ten seconds.
    QTimer::singleShot(10'000, socket, [guard] {
        if (guard && guard->state() == QLocalSocket::ConnectedState && !guard->property("taken").toBool())
            guard->abort();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    // Bytes that came before the connection above was made may not raise readyRead again, so they
    // are read now.
    if (socket->bytesAvailable() > 0)
        readRequest(socket);
}

// Runs on each arrival of data and returns until the whole frame is there. With a body of 40 bytes
// it waits for 48.
void InstanceChannel::readRequest(QLocalSocket* socket) {
    if (socket->property("taken").toBool())
        return;
    if (socket->bytesAvailable() < 8)
        return;
    // Peeking leaves the header in the buffer, so the next call can read it again if the body is
    // still incomplete.
    QDataStream header(socket->peek(8));
    quint32 magic = 0;
    quint32 size = 0;
    header >> magic >> size;
    // The size is checked before any waiting, so an oversized request is dropped on its header
    // alone.
    if (magic != kRequestMagic || size > maximumRequestSize) {
        PKLogWarn("Dropped a malformed request on the instance socket");
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 8 + static_cast<qint64>(size))
        return;
    socket->read(8);
    const QByteArray body = socket->read(size);
    QDataStream stream(body);
    stream.setVersion(QDataStream::Qt_6_4);
    LaunchRequest request;
    stream >> request.workingDirectory >> request.arguments;
    if (stream.status() != QDataStream::Ok) {
        PKLogWarn("Dropped a malformed request on the instance socket");
        socket->abort();
        return;
    }
    // Set before the signal, because a handler that runs an event loop could let readyRead or the
    // timeout in again; this keeps the request from being emitted twice or aborted midway.
    socket->setProperty("taken", true);
    emit requestReceived(request);
    // Directly connected handlers have returned by now, so the sender learns of success only after
    // they ran.
    socket->putChar(kTakenReply);
    socket->flush();
    // Closes once pending bytes are written; the disconnected signal then deletes the socket.
    socket->disconnectFromServer();
}

} // namespace plovik
