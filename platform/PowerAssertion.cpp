/*
 * Keeps the machine awake by asking logind on the system bus for a blocking inhibitor, and turns
 * to the screen saver service on the session bus when logind gives no usable descriptor. Both
 * calls are asynchronous: done is called later from the event loop, with Success and an id, or
 * with NoServiceAnswered and 0. What an assertion holds stays in held_ under its id until release
 * or the destructor gives it up. callsInFlight_ is the context of all pending answers, which ties
 * their callbacks to this object's life.
 */
#include "PowerAssertion.h"

#include "common/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

namespace plovik {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kApplicationName = QStringLiteral("Plovik");

} // namespace

// The process's buses are connected to at the first assertion, not at start-up: connecting waits
// for the bus to answer, and a slow bus must not hold the launch.
PowerAssertion::PowerAssertion()
    : PowerAssertion([] { return QDBusConnection::systemBus(); },
                     [] { return QDBusConnection::sessionBus(); }) {}

// Wraps the ready connections in functions, so that they take the same road through systemBus()
// and sessionBus() as connections made on demand.
PowerAssertion::PowerAssertion(QDBusConnection systemBus, QDBusConnection sessionBus,
                               std::chrono::milliseconds callTimeout)
    : PowerAssertion([systemBus] { return systemBus; }, [sessionBus] { return sessionBus; }, callTimeout) {}

PowerAssertion::PowerAssertion(Connect systemBus, Connect sessionBus, std::chrono::milliseconds callTimeout)
    : connectSystemBus_(std::move(systemBus)), connectSessionBus_(std::move(sessionBus)),
      callTimeoutMs_(static_cast<int>(callTimeout.count())), callsInFlight_(std::make_unique<QObject>()) {}

PowerAssertion::~PowerAssertion() {
    // This goes first: destroying the context drops the pending answers, whose callbacks capture
    // this and would add to held_ during the loop below. Requests still waiting then get no call
    // of done.
    callsInFlight_.reset();
    for (auto& [id, held] : held_)
        releaseHeld(std::move(held));
}

void PowerAssertion::createWithName(const QString& name, Created done) {
    inhibitThroughLogind(name, std::move(done));
}

PowerAssertion::Status PowerAssertion::release(quint32 assertionId) {
    Held held;
    {
        std::lock_guard lock(mutex_);
        auto found = held_.find(assertionId);
        if (found == held_.end())
            return UnknownAssertion;
        // The entry leaves the map under the lock, so a second release of the same id finds
        // nothing and answers UnknownAssertion. The release itself, which may make a bus call,
        // runs after the lock is dropped.
        held = std::move(found->second);
        held_.erase(found);
    }
    releaseHeld(std::move(held));
    return Success;
}

void PowerAssertion::inhibitThroughLogind(const QString& name, Created done) {
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("idle:sleep") << kApplicationName << name << QStringLiteral("block");
    // The lambda is mutable because done is moved on to the screen saver attempt when logind
    // fails; each path uses done once.
    callAsync(systemBus(), inhibit, [this, name, done = std::move(done)](const QDBusMessage& reply) mutable {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            PKLogDebug("logind did not take the sleep inhibitor: {}", reply.errorMessage());
            inhibitThroughScreenSaver(name, std::move(done));
            return;
        }
        // A reply whose first argument is no descriptor casts to an invalid one, so a wrong type
        // also ends in the fallback.
        auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
        if (!descriptor.isValid()) {
            PKLogDebug("logind answered the sleep inhibitor without a file descriptor");
            inhibitThroughScreenSaver(name, std::move(done));
            return;
        }
        Held held;
        // Storing the descriptor keeps it open, and logind holds the inhibitor for as long as it
        // is.
        held.logindInhibitor = descriptor;
        done(Success, keep(std::move(held)));
    });
}

void PowerAssertion::inhibitThroughScreenSaver(const QString& name, Created done) {
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                          kScreenSaverInterface, QStringLiteral("Inhibit"));
    inhibit << kApplicationName << name;
    callAsync(sessionBus(), inhibit, [this, done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            PKLogDebug("The screen saver did not take the sleep inhibitor: {}", reply.errorMessage());
            done(NoServiceAnswered, 0);
            return;
        }
        Held held;
        // The cookie is the service's own number for this request and must be sent back in
        // UnInhibit; callers get the id from keep() instead.
        held.screenSaverCookie = reply.arguments().constFirst().toUInt();
        done(Success, keep(std::move(held)));
    });
}

// Sends the call and hands its reply, or its error as a message, to answered on a later turn of
// the event loop, never before this method returns.
void PowerAssertion::callAsync(QDBusConnection& bus, const QDBusMessage& call, Answered answered) {
    const QDBusPendingCall pending = bus.asyncCall(call, callTimeoutMs_);
    if (pending.isFinished()) {
        // A bus that is not connected fails the call at once, and a watcher would never answer:
        // answer on the event loop all the same, so that every answer takes the same road.
        QMetaObject::invokeMethod(
            callsInFlight_.get(),
            [answered = std::move(answered), reply = pending.reply()] { answered(reply); },
            Qt::QueuedConnection);
        return;
    }
    // The watcher is a child of callsInFlight_, so it goes when that object does, unless its
    // answer comes first and deleteLater removes it.
    auto* watcher = new QDBusPendingCallWatcher(pending, callsInFlight_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, callsInFlight_.get(),
                     [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answered(finished->reply());
                     });
}

// Connects on first use and keeps the connection for later calls.
QDBusConnection& PowerAssertion::systemBus() {
    if (!systemBus_)
        systemBus_ = connectSystemBus_();
    return *systemBus_;
}

QDBusConnection& PowerAssertion::sessionBus() {
    if (!sessionBus_)
        sessionBus_ = connectSessionBus_();
    return *sessionBus_;
}

quint32 PowerAssertion::keep(Held held) {
    std::lock_guard lock(mutex_);
    const quint32 id = nextId_++;
    // Unsigned overflow wraps to 0, the number that goes with a failed request, so it is skipped:
    // after 4294967295 comes 1.
    if (nextId_ == 0)
        nextId_ = 1;
    held_.emplace(id, std::move(held));
    return id;
}

void PowerAssertion::releaseHeld(Held held) {
    // The descriptor tells which service holds the assertion: logind's are kept only when valid,
    // so an invalid one means a screen saver cookie.
    if (held.logindInhibitor.isValid()) {
        held.logindInhibitor = {}; // closing the last copy of the descriptor ends the inhibitor
        return;
    }
    QDBusMessage uninhibit = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, QStringLiteral("UnInhibit"));
    uninhibit << held.screenSaverCookie;
    // Nobody waits for the answer; the call goes out even when this object is gone by then.
    sessionBus().asyncCall(uninhibit, callTimeoutMs_);
}

} // namespace plovik
