#include "app/startup/InstanceChannel.h"

#include "tests/support/TempDir.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTest>
#include <QThread>
#include <future>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plovik {
namespace {

// A first instance's channel at a socket in a folder of the test's own; listen() starts it and
// counts what it takes. The second instance runs on a thread of its own: its calls block until
// the first one answers.
class InstanceChannelTest : public ::testing::Test {
protected:
    [[nodiscard]] bool listen() {
        QObject::connect(&first, &InstanceChannel::requestReceived,
                         [this](const LaunchRequest& request) { received.push_back(request); });
        return first.listen();
    }

    std::future<bool> sendFromAnotherInstance(LaunchRequest request, int connectTimeoutMs = 3000) const {
        return std::async(std::launch::async, [path = path, request, connectTimeoutMs] {
            InstanceChannel second(path);
            return second.sendToRunningInstance(request, connectTimeoutMs);
        });
    }

    // Sends from another instance and turns the event loop until that one has its answer.
    bool sendAndWait(const QStringList& arguments) {
        std::future<bool> sent = sendFromAnotherInstance({arguments, dir.path()});
        return waitFor(sent);
    }

    static bool waitFor(std::future<bool>& sent) {
        while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QTest::qWait(10);
        return sent.get();
    }

    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("instance"));
    InstanceChannel first{path};
    std::vector<LaunchRequest> received;
};

TEST_F(InstanceChannelTest, ASecondInstanceHandsOverItsArgumentsAndIsAnsweredOnlyOnceTaken) {
    EXPECT_FALSE(first.sendToRunningInstance({{QStringLiteral("x")}, dir.path()}, 500))
        << "nobody listens yet";
    ASSERT_TRUE(listen());
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    const QStringList arguments{QStringLiteral("https://host/ä b.iso"), QStringLiteral("--add"), QString()};
    std::future<bool> sent = sendFromAnotherInstance({arguments, QStringLiteral("/home/someone")});
    EXPECT_TRUE(waitFor(sent));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, arguments);
    EXPECT_EQ(received[0].workingDirectory, QStringLiteral("/home/someone"));
}

// Two started at once: the first may still be starting up, its event loop not yet turning, when
// the second connects. The second must wait for its answer rather than give up and send again.
TEST_F(InstanceChannelTest, AnInstanceBusyStartingUpTakesTheRequestOnceWhenItGetsToIt) {
    ASSERT_TRUE(listen());
    std::future<bool> sent = sendFromAnotherInstance({{QStringLiteral("https://host/a")}, dir.path()}, 300);
    // Busy for well past the connect timeout, handling no events.
    QThread::msleep(1500);
    EXPECT_TRUE(waitFor(sent));
    QTest::qWait(200);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, ASocketLeftByAnInstanceThatEndedIsReplaced) {
    // A bound socket file with nobody listening, as a crashed instance leaves it.
    const int leftOver = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    ASSERT_EQ(::bind(leftOver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(leftOver);

    ASSERT_TRUE(listen());
    EXPECT_TRUE(sendAndWait({QStringLiteral("gopher://x")}));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, AListeningInstanceKeepsItsSocket) {
    ASSERT_TRUE(listen());
    Error error;
    EXPECT_FALSE(InstanceChannel(path).listen(&error));
    EXPECT_TRUE(sendAndWait({QStringLiteral("https://host/a")}));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, MalformedRequestsAreDroppedAndTheChannelGoesOnServing) {
    ASSERT_TRUE(listen());

    const QByteArray bad[] = {
        QByteArray("GET / HTTP/1.1\r\n\r\n"),
        // The right magic announcing a body past the limit.
        QByteArray::fromHex("504b4931") + QByteArray::fromHex("7fffffff"),
    };
    for (const QByteArray& bytes : bad) {
        QLocalSocket peer;
        peer.connectToServer(path);
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(bytes);
        peer.flush();
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 3000);
    }
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(sendAndWait({QStringLiteral("https://host/a")}));
    EXPECT_EQ(received.size(), 1u);
}

// A well-formed request, framed as the channel frames it.
QByteArray framedRequest(const QStringList& arguments) {
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << QStringLiteral("/") << arguments;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << quint32(0x504b4931) << quint32(body.size());
    return framed + body;
}

// In a child process that has become another user: 0 when the request was taken, 1 when the
// connection was closed without an answer, 2 when it could not connect at all.
int sendAsOtherUser(const QString& path, const QByteArray& request) {
    const QByteArray native = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(2);
        if (::write(fd, request.constData(), static_cast<size_t>(request.size())) != request.size())
            ::_exit(1);
        char reply = 0;
        ::_exit(::read(fd, &reply, 1) == 1 && reply == 'k' ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
        QTest::qWait(10);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceChannelTest, ARequestFromAnotherUserIsRefusedEvenWhenTheSocketIsReachable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ExeGroup | QFile::ExeOther));
    ASSERT_TRUE(listen());

    EXPECT_EQ(sendAsOtherUser(path, framedRequest({QStringLiteral("https://host/a")})), 2)
        << "the socket itself admits only its user";
    // Were the socket's mode ever wider (a copied or shared folder), the peer check still holds.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    EXPECT_EQ(sendAsOtherUser(path, framedRequest({QStringLiteral("https://host/a")})), 1);
    EXPECT_TRUE(received.empty());
}

TEST_F(InstanceChannelTest, TheSocketLivesInTheUsersRuntimeFolder) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    EXPECT_EQ(InstanceChannel::socketPath(), dir.file(QStringLiteral("plovik-instance")));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = InstanceChannel::socketPath();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("plovik-%1/instance").arg(::geteuid())))
        << fallback.toStdString();
    EXPECT_EQ(QFileInfo(QFileInfo(fallback).path()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
} // namespace plovik
