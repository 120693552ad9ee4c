#pragma once

#include "shell/NewVersionPresenter.h"

#include <functional>

class QDialog;

namespace plovik {

// The version check's alert as a message box of the informational style; "Get Latest Version"
// opens the download page in the desktop's browser.
class NewVersionAlertPresenter : public NewVersionPresenter {
public:
    // present shows the alert (in its turn among the window's); without it the alert opens at once.
    explicit NewVersionAlertPresenter(std::function<void(QDialog* alert)> present = {})
        : present_(std::move(present)) {}

    void showNewVersionAlert(const NewVersionAlert& alert,
                             std::function<void(bool getLatest)> answered) override;
    void openURL(const QUrl& page) override;

private:
    std::function<void(QDialog*)> present_;
};

} // namespace plovik
