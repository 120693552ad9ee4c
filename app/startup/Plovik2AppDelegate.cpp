/*
 * Runs the launch steps and gathers add requests on their way to the queue window. Strings and
 * bundles become closures in a pending list, which is run at once when the window exists and
 * otherwise waits for it. Drops use that list only while there is no window. The window pointer,
 * set once during launching, decides between the two. The will-finish step has to run before the
 * did-finish step, since it starts with an empty list and sets up logging.
 */
#include "app/startup/Plovik2AppDelegate.h"

#include "app/startup/AddDestination.h"
#include "app/startup/LaunchEnvironment.h"
#include "common/Error.h"
#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "engine/TransferRateLimits.h"
#include "platform/ApplicationDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "shell/APIDispatch.h"
#include "shell/PKMetricsManager.h"
#include "shell/ShellDefaults.h"

#include <QDir>

namespace plovik {

Plovik2AppDelegate::Plovik2AppDelegate(LaunchEnvironment& environment, UserDefaults& defaults,
                                       PKMetricsManager& metrics)
    : environment_(environment), defaults_(defaults), metrics_(metrics) {}

Plovik2AppDelegate::~Plovik2AppDelegate() {
    // The observer's lambda captures this object, so it must not outlive it. Zero means that
    // launching never got as far as registering one.
    if (addObserver_ != 0)
        NotificationCenter::shared().removeObserver(addObserver_);
}

QVariantMap Plovik2AppDelegate::defaultPreferences() {
    return ApplicationDefaults::values();
}

void Plovik2AppDelegate::applicationWillFinishLaunching() {
    environment_.initializeLogging();
    // Adds queued before this point are dropped; those made later survive until the window is
    // created.
    pendingAdds_.clear();
    // A failed registration is only logged, and launching goes on.
    if (environment_.registerURLSchemeHandler() != 0)
        PKLogWarn("Cannot register handler");
    // Bundles are folders: no document type can name them without taking over every folder, so
    // they reach the program as arguments (`plovik NAME.pkdownload`) instead.
    addObserver_ = NotificationCenter::shared().addObserver(
        APIDispatch::notificationNameForAction(QStringLiteral("add")),
        [this](const Notification& notification) { onAddAction(notification.userInfo); });
}

void Plovik2AppDelegate::applicationDidFinishLaunching() {
    // The defaults go in before the steps below that read or follow settings, so that a setting
    // never stored already has its factory value there.
    defaults_.registerDefaults(defaultPreferences());
    ShellDefaults::registerDefaults(defaults_);
    TransferRateLimits::shared().followDefaults(defaults_);
    environment_.ensureLatestVersion();
    if (!defaults_.object(SettingsKey::defaultDirectoryBookmark()).isValid())
        PKLogWarn("Bookmark hasn't been set");
    else
        environment_.ensureAccessToBookmark(defaults_.data(SettingsKey::defaultDirectoryBookmark()));
    if (defaults_.object(SettingsKey::sshDirectoryBookmark()).isValid())
        environment_.ensureAccessToBookmark(defaults_.data(SettingsKey::sshDirectoryBookmark()));
    environment_.applyApplicationMode();
    // Setting the pointer is what lets adds be carried out, so the kept ones are run only after
    // it. Other programs are let in last, when their requests find a window and the earlier adds
    // have been worked through.
    mainWindowController_ = &environment_.createMainWindow();
    consumePendingAddsIfPossible();
    environment_.becomeServicesProvider();
    metrics_.incrementAndGet(PKMetricsManager::appLaunches());
}

void Plovik2AppDelegate::applicationShouldHandleReopen() {
    if (mainWindowController_)
        mainWindowController_->showMainWindow();
}

void Plovik2AppDelegate::getUrl(const QString& url) {
    if (url.startsWith(QStringLiteral("plovik://"))) {
        Error error;
        if (!APIDispatch(url).dispatch(&error))
            environment_.presentError(error);
        return;
    }
    if (url.startsWith(QStringLiteral("sftp://"))) {
        addStringToPlovik(url);
        return;
    }
    environment_.presentError(
        Error(ErrorDomain::plovik(), PlovikErrorCode::UnknownURLSchemeOrAPIFormat,
              QStringLiteral("Unknown protocol. This version of plovik might be out of date.")));
}

bool Plovik2AppDelegate::openFile(const QString& path) {
    // The folder's URL without a trailing slash: the bundle's name is its last component.
    addBundleFileToPlovik(QUrl::fromLocalFile(QDir::cleanPath(path)));
    return true;
}

void Plovik2AppDelegate::addURLService(const Pasteboard& pasteboard) {
    acceptDrop(pasteboard);
}

void Plovik2AppDelegate::addStringToPlovik(const QString& text) {
    // The text is captured by value because the closure may run long after the caller has
    // returned. The window pointer is read when the closure runs, not when it is queued, so it may
    // still be null here.
    queueAdd([this, text] { mainWindowController_->addDownloadFromString(text); });
    consumePendingAddsIfPossible();
}

void Plovik2AppDelegate::addBundleFileToPlovik(const QUrl& bundle) {
    queueAdd([this, bundle] { mainWindowController_->addDownloadFromBundleFile(bundle); });
    consumePendingAddsIfPossible();
}

// Without a window the drop is copied into the list and the answer is true before anyone knows
// whether something will be taken; the later result is discarded. With a window the drop skips the
// list and the caller gets the real answer.
bool Plovik2AppDelegate::acceptDrop(const Pasteboard& pasteboard) {
    if (mainWindowController_)
        return acceptDropNow(pasteboard);
    queueAdd([this, pasteboard] { acceptDropNow(pasteboard); });
    return true;
}

// Needs the window to exist; both callers see to that. Only a drop that was taken is counted.
bool Plovik2AppDelegate::acceptDropNow(const Pasteboard& pasteboard) {
    const bool taken = mainWindowController_->acceptDrop(pasteboard);
    if (taken)
        metrics_.incrementAndGet(PKMetricsManager::dragAndDrops());
    return taken;
}

void Plovik2AppDelegate::queueAdd(std::function<void()> action) {
    pendingAdds_.push_back(std::move(action));
}

void Plovik2AppDelegate::consumePendingAddsIfPossible() {
    if (!mainWindowController_) {
        PKLogVerbose("Main Window Controller does not exist yet. Pending: {} adds", pendingAdds_.size());
        return;
    }
    // This comes before the check for a running pass, so an add made from inside an action also
    // brings the window forward.
    mainWindowController_->showMainWindow();
    // An action that adds again queues behind the others; this pass runs it in its turn.
    if (consuming_)
        return;
    consuming_ = true;
    // The size is read again on every turn: with A and B kept and A queueing C, the order is A, B,
    // C. The list is cleared only after the loop, so the index stays valid throughout.
    for (size_t i = 0; i < pendingAdds_.size(); ++i) {
        PKLogVerbose("Executing a pending add...");
        // The action is moved out before it runs, because it may queue another one; the vector
        // could then reallocate and destroy the function object in the middle of its own call.
        std::function<void()> action = std::move(pendingAdds_[i]);
        action();
    }
    pendingAdds_.clear();
    consuming_ = false;
}

// Two entries with the addresses a and b become "a\nb\n" and are queued as a single add. A missing
// "urls" reads as an empty list, so empty text is passed on and the call is still counted.
void Plovik2AppDelegate::onAddAction(const QVariantMap& payload) {
    QString text;
    text.reserve(1024);
    for (const QVariant& entry : payload.value(QStringLiteral("urls")).toList()) {
        const QVariant href = entry.toMap().value(QStringLiteral("href"));
        // Entries that are not objects with a text "href" are skipped.
        if (href.typeId() != QMetaType::QString)
            continue;
        text += href.toString();
        text += QLatin1Char('\n');
    }
    addStringToPlovik(text);
    metrics_.incrementAndGet(PKMetricsManager::browserExtAdds());
}

} // namespace plovik
