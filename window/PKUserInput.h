#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace plovik {

// The two small blocking questions asked from several places: one line of text (renaming a
// download) and one folder (answered as a bookmark). Each front end answers them its own way;
// both run on the main thread and return once the user has answered.
class PKUserInput {
public:
    virtual ~PKUserInput() = default;

    // The text entered, or none when the user cancelled (even after editing it).
    virtual std::optional<QString> promptUserWithBlockingAlert(const QString& prompt,
                                                               const QString& defaultValue) = 0;
    // The bookmark of the chosen folder, or none when the user cancelled or no bookmark could be
    // made (that failure is shown to the user).
    virtual std::optional<QByteArray> askUserForDirectory() = 0;
};

} // namespace plovik
