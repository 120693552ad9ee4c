#pragma once

#include <QString>
#include <QUrl>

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
    // Runs the alert modally; true when the first button was chosen.
    virtual bool runNewVersionAlert(const NewVersionAlert& alert) = 0;
    // Opens the download page with the default handler (a browser).
    virtual void openURL(const QUrl& page) = 0;
};

} // namespace plovik
