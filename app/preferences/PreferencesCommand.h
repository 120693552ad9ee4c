#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QWidget;

namespace plovik {

class PreferencesWindow;
class UserDefaults;

// The application's Preferences command: makes the preferences window on first use, keeps it
// for the rest of the run, and brings it to the front each time.
class PreferencesCommand : public QObject {
    Q_OBJECT
public:
    // prepare is handed the new window once, before it is first shown.
    PreferencesCommand(UserDefaults& defaults, std::function<void(QWidget*)> prepare,
                       QObject* parent = nullptr);
    ~PreferencesCommand() override;

    void open();
    PreferencesWindow* window() const { return window_.get(); }
    // "Preferences…" with the desktop's shortcut, for menus and windows.
    QAction* action() const { return action_; }

private:
    UserDefaults& defaults_;
    std::function<void(QWidget*)> prepare_;
    std::unique_ptr<PreferencesWindow> window_;
    QAction* action_;
};

} // namespace plovik
