/*
 * Puts off loading the sleep inhibitor module until an assertion is first asked for, then forwards
 * calls to the object the module created. Loading is tried once per object: loaded() keeps the
 * outcome, and after a failure each createWithName is answered NoServiceAnswered through the event
 * loop. release works with what has been loaded and does not start a load itself.
 */
#include "LoadedSleepInhibitor.h"

#include "common/Log.h"
#include "platform/PowerAssertionModule.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <dlfcn.h>

namespace plovik {

namespace {

// Installed, the module is in the library folder beside the program's bin folder; in a build
// tree, where its target put it.
QStringList modulePlaces() {
    // canonicalPath follows the link and gives the folder of the real executable: /opt/x/bin/app
    // yields /opt/x/bin, so the "/../" below reaches /opt/x.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return {programFolder + QStringLiteral("/../" PLOVIK_POWER_MODULE_INSTALLED_DIR "/") +
                QLatin1String(PowerAssertionModule::kFileName),
            QStringLiteral(PLOVIK_POWER_MODULE_BUILT)};
}

int levelsTheLogKeeps() {
    int levels = 0;
    for (const log::Level level :
         {log::Level::Error, log::Level::Warning, log::Level::Info, log::Level::Debug, log::Level::Verbose}) {
        if (log::isEnabled(level))
            levels |= static_cast<int>(level);
    }
    return levels;
}

// Tries the places in order and returns the object from the first module that opens and has the
// create function. The caller owns that object.
std::unique_ptr<SleepInhibitor> loadModule() {
    QStringList failures;
    for (const QString& place : modulePlaces()) {
        if (!QFileInfo::exists(place))
            continue;
        // The module stays loaded to the end of the process: Qt's D-Bus library is not unloaded.
        void* module = ::dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            failures.append(QString::fromLocal8Bit(::dlerror()));
            continue;
        }
        auto create = reinterpret_cast<PowerAssertionModule::Create>(
            ::dlsym(module, PowerAssertionModule::kCreateFunction));
        if (!create) {
            failures.append(QStringLiteral("%1 has no %2")
                                .arg(place, QLatin1String(PowerAssertionModule::kCreateFunction)));
            continue;
        }
        return std::unique_ptr<SleepInhibitor>(create(&log::write, levelsTheLogKeeps()));
    }
    // Places without a file add nothing to failures, so an empty list means the module was found
    // nowhere.
    PKLogWarn("The sleep inhibitor cannot be loaded ({}): the machine may sleep while downloading",
              failures.isEmpty()
                  ? QStringLiteral("%1 not found").arg(QLatin1String(PowerAssertionModule::kFileName))
                  : failures.join(QStringLiteral("; ")));
    return nullptr;
}

} // namespace

LoadedSleepInhibitor::LoadedSleepInhibitor() : answers_(std::make_unique<QObject>()) {}

LoadedSleepInhibitor::~LoadedSleepInhibitor() = default;

SleepInhibitor* LoadedSleepInhibitor::loaded() {
    // exchange returns the old flag, so the load runs on the first call only; a null result is
    // remembered too and not retried.
    if (!std::exchange(triedLoading_, true))
        inhibitor_ = loadModule();
    return inhibitor_.get();
}

void LoadedSleepInhibitor::createWithName(const QString& name, Created done) {
    if (SleepInhibitor* inhibitor = loaded()) {
        inhibitor->createWithName(name, std::move(done));
        return;
    }
    // answers_ is the context object: if this inhibitor is destroyed before the queued call runs,
    // done is not called.
    QMetaObject::invokeMethod(
        answers_.get(), [done = std::move(done)] { done(NoServiceAnswered, 0); }, Qt::QueuedConnection);
}

SleepInhibitor::Status LoadedSleepInhibitor::release(quint32 assertionId) {
    return inhibitor_ ? inhibitor_->release(assertionId) : UnknownAssertion;
}

} // namespace plovik
