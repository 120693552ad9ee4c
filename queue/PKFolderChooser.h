#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace plovik {

// Asks the user for a new folder for a download whose folder can no longer be reached: first an
// alert with message and one default button, then a chooser of one folder (no files) titled
// title. Main thread; the answer goes to the completion exactly once, later or before returning
// (the readying job that asked waits for it on its own thread).
class PKFolderChooser {
public:
    virtual ~PKFolderChooser() = default;

    // completion gets the chosen folder, or nothing when the user cancelled.
    virtual void chooseFolder(const QString& message, const QString& title,
                              std::function<void(std::optional<QUrl> folder)> completion) = 0;
};

} // namespace plovik
