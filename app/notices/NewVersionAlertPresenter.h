#pragma once

#include "shell/NewVersionPresenter.h"

class QWidget;

namespace plovik {

// The version check's alert as a message box of the informational style; "Get Latest Version"
// opens the download page in the desktop's browser.
class NewVersionAlertPresenter : public NewVersionPresenter {
public:
    explicit NewVersionAlertPresenter(QWidget* parent = nullptr) : parent_(parent) {}

    void showNewVersionAlert(const NewVersionAlert& alert,
                             std::function<void(bool getLatest)> answered) override;
    void openURL(const QUrl& page) override;

private:
    QWidget* parent_;
};

} // namespace plovik
