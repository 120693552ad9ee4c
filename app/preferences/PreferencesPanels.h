#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

namespace plovik {

class Error;

// The window-modal panels the preferences panes open. Each opens with open() and answers through
// its callback, so the application's timers keep running while it is up.
class PreferencesPanels {
public:
    // A folder chooser titled title; answers the chosen folder's path, or nothing when cancelled
    // (the callback is then not called).
    static void chooseFolder(QWidget* parent, const QString& title, bool showHiddenFolders,
                             std::function<void(const QString& path)> chosen);
    // The error's description and recovery suggestion in a warning alert.
    static void presentError(QWidget* parent, const Error& error);
    // A bookmark of the folder at path; empty, with its error presented, when none can be made.
    static QByteArray folderBookmark(QWidget* parent, const QString& path);
    // The warning alert before all settings are removed; confirmed() runs only for "Reset".
    static void confirmReset(QWidget* parent, std::function<void()> confirmed);
};

} // namespace plovik
