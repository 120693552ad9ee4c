#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace plovik {

class AddDestination;
class LaunchEnvironment;
class Pasteboard;
class PKMetricsManager;
class UserDefaults;

// Brings the application up in its fixed order and is the one funnel through which every add
// request from outside the queue window reaches it: addresses handed to the program, opened
// bundles, drops on the tray icon, the add service and the browser extensions' "add" call.
// Requests that arrive before the queue window exists are kept, in order, and carried out once it
// does. Main thread only.
class Plovik2AppDelegate {
public:
    Plovik2AppDelegate(LaunchEnvironment& environment, UserDefaults& defaults, PKMetricsManager& metrics);
    ~Plovik2AppDelegate();
    Plovik2AppDelegate(const Plovik2AppDelegate&) = delete;
    Plovik2AppDelegate& operator=(const Plovik2AppDelegate&) = delete;

    // The factory settings, registered at every launch.
    static QVariantMap defaultPreferences();

    // Logging, the scheme and document handlers, and the "add" call; adds are kept from here on.
    void applicationWillFinishLaunching();
    // Defaults, version check, bookmarks, tray, the queue window, the kept adds, the add service
    // and the launch counter.
    void applicationDidFinishLaunching();
    void applicationShouldHandleReopen();

    // A "scheme://" address handed to the program: "plovik://" is an API call, "sftp://" an add,
    // anything else is refused with an alert.
    void getUrl(const QString& url);
    // A folder opened as a document; always answers true (the queue window reports what it
    // cannot read).
    bool openFile(const QString& path);
    // The add service: text or addresses given to the program by another one.
    void addURLService(const Pasteboard& pasteboard);

    void addStringToPlovik(const QString& text);
    void addBundleFileToPlovik(const QUrl& bundle);
    bool acceptDrop(const Pasteboard& pasteboard);
    void consumePendingAddsIfPossible();

    // Observer of the "add" call: one line per "href" of its "urls".
    void onAddAction(const QVariantMap& payload);

    bool hasMainWindow() const { return mainWindowController_ != nullptr; }
    qsizetype pendingAddCount() const { return static_cast<qsizetype>(pendingAdds_.size()); }

private:
    bool acceptDropNow(const Pasteboard& pasteboard);
    void queueAdd(std::function<void()> action);

    LaunchEnvironment& environment_;
    UserDefaults& defaults_;
    PKMetricsManager& metrics_;
    std::vector<std::function<void()>> pendingAdds_;
    AddDestination* mainWindowController_ = nullptr;
    quint64 addObserver_ = 0;
    bool consuming_ = false;
};

} // namespace plovik
