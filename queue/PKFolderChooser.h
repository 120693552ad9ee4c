#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace plovik {

// Asks the user for a new folder for a download whose folder can no longer be reached: first an
// alert with message and one default button, then a chooser of one folder (no files) titled
// title. Main thread; returns when the user has answered.
class PKFolderChooser {
public:
    virtual ~PKFolderChooser() = default;

    // The chosen folder, or nothing when the user cancelled.
    virtual std::optional<QUrl> chooseFolder(const QString& message, const QString& title) = 0;
};

} // namespace plovik
