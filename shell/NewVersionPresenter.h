#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace plovik {

// The alert offering a newer build, as the desktop shows it (informational style).
struct NewVersionAlert {
    QString messageText;
    QString informativeText;
    QString getLatestButton; // the first button
    QString notNowButton;
};

// Shows the version check's alert: the desktop's message box, or a test.
class NewVersionPresenter {
public:
    virtual ~NewVersionPresenter() = default;
    // Shows the alert (window-modal, without a nested event loop) and calls answered once with
    // true when the first button was chosen, false otherwise.
    virtual void showNewVersionAlert(const NewVersionAlert& alert,
                                     std::function<void(bool getLatest)> answered) = 0;
    // Opens the download page with the default handler (a browser).
    virtual void openURL(const QUrl& page) = 0;
};

} // namespace plovik
