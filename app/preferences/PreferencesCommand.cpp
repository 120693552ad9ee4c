/*
 * Offers the Preferences action with its standard shortcut and menu role, and opens one window for
 * it, built at the first use and kept for later ones.
 */
#include "app/preferences/PreferencesCommand.h"

#include "app/preferences/PreferencesWindow.h"

#include <QAction>

namespace plovik {

PreferencesCommand::PreferencesCommand(UserDefaults& defaults, std::function<void(QWidget*)> prepare,
                                       QObject* parent)
    : QObject(parent), defaults_(defaults), prepare_(std::move(prepare)),
      action_(new QAction(tr("Preferences…"), this)) {
    action_->setShortcut(QKeySequence::Preferences);
    action_->setMenuRole(QAction::PreferencesRole);
    connect(action_, &QAction::triggered, this, &PreferencesCommand::open);
}

// Destroying a unique_ptr needs the complete PreferencesWindow type, which is included here.
PreferencesCommand::~PreferencesCommand() = default;

void PreferencesCommand::open() {
    if (!window_) {
        window_ = std::make_unique<PreferencesWindow>(defaults_);
        // The optional prepare_ step runs once per window, before it is first shown; later
        // openings skip it.
        if (prepare_)
            prepare_(window_.get());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace plovik
