#include "PowerAssertion.h"

#include "common/Log.h"

#include <QDBusMessage>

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

PowerAssertion::PowerAssertion()
    : PowerAssertion(QDBusConnection::systemBus(), QDBusConnection::sessionBus()) {}

PowerAssertion::PowerAssertion(QDBusConnection systemBus, QDBusConnection sessionBus,
                               std::chrono::milliseconds callTimeout)
    : systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)),
      callTimeoutMs_(static_cast<int>(callTimeout.count())) {}

PowerAssertion::~PowerAssertion() {
    for (auto& [id, held] : held_)
        releaseHeld(std::move(held));
}

PowerAssertion::Status PowerAssertion::createWithName(const QString& name, quint32* assertionId) {
    Held held;
    if (!inhibitThroughLogind(name, &held) && !inhibitThroughScreenSaver(name, &held))
        return NoServiceAnswered;
    std::lock_guard lock(mutex_);
    const quint32 id = nextId_++;
    if (nextId_ == 0)
        nextId_ = 1;
    held_.emplace(id, std::move(held));
    if (assertionId)
        *assertionId = id;
    return Success;
}

PowerAssertion::Status PowerAssertion::release(quint32 assertionId) {
    Held held;
    {
        std::lock_guard lock(mutex_);
        auto found = held_.find(assertionId);
        if (found == held_.end())
            return UnknownAssertion;
        held = std::move(found->second);
        held_.erase(found);
    }
    releaseHeld(std::move(held));
    return Success;
}

bool PowerAssertion::inhibitThroughLogind(const QString& name, Held* held) {
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("idle:sleep") << kApplicationName << name << QStringLiteral("block");
    const QDBusMessage reply = systemBus_.call(inhibit, QDBus::Block, callTimeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        PKLogDebug("logind did not take the sleep inhibitor: {}", reply.errorMessage());
        return false;
    }
    auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid()) {
        PKLogDebug("logind answered the sleep inhibitor without a file descriptor");
        return false;
    }
    held->logindInhibitor = descriptor;
    return true;
}

bool PowerAssertion::inhibitThroughScreenSaver(const QString& name, Held* held) {
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                          kScreenSaverInterface, QStringLiteral("Inhibit"));
    inhibit << kApplicationName << name;
    const QDBusMessage reply = sessionBus_.call(inhibit, QDBus::Block, callTimeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        PKLogDebug("The screen saver did not take the sleep inhibitor: {}", reply.errorMessage());
        return false;
    }
    held->screenSaverCookie = reply.arguments().constFirst().toUInt();
    return true;
}

void PowerAssertion::releaseHeld(Held held) {
    if (held.logindInhibitor.isValid()) {
        held.logindInhibitor = {}; // closing the last copy of the descriptor ends the inhibitor
        return;
    }
    QDBusMessage uninhibit = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, QStringLiteral("UnInhibit"));
    uninhibit << held.screenSaverCookie;
    const QDBusMessage reply = sessionBus_.call(uninhibit, QDBus::Block, callTimeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage)
        PKLogDebug("The screen saver did not release the sleep inhibitor: {}", reply.errorMessage());
}

} // namespace plovik
