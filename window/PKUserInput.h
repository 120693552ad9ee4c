#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace plovik {

// The two small questions asked from several places: one line of text (renaming a download) and
// one folder (answered as a bookmark). Each front end answers them its own way, on the main
// thread, handing the answer to the completion exactly once (later, or before returning).
class PKUserInput {
public:
    virtual ~PKUserInput() = default;

    // The text entered, or none when the user cancelled (even after editing it).
    virtual void promptUserWithAlert(const QString& prompt, const QString& defaultValue,
                                     std::function<void(std::optional<QString> text)> completion) = 0;
    // The bookmark of the chosen folder, or none when the user cancelled or no bookmark could be
    // made (that failure is shown to the user).
    virtual void askUserForDirectory(std::function<void(std::optional<QByteArray> bookmark)> completion) = 0;
};

} // namespace plovik
