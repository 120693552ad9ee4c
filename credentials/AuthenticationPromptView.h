#pragma once

namespace plovik {

class AuthenticationPromptWindowController;

enum class AuthenticationPromptField { Username, Password };
enum class AuthenticationPromptButton { Ok, Cancel };

// What a front end (the desktop dialog, the terminal) provides to show the credential prompt.
// The view shows the controller's service, user name, password (hidden), key-pair hint and
// save-to-keychain choice, writes what the user edits back into the controller, and reports the
// button pressed through the controller's modalFinished(). All calls come on the main thread.
class AuthenticationPromptView {
public:
    virtual ~AuthenticationPromptView() = default;

    // Puts the keyboard focus into field once the prompt shows.
    virtual void makeFirstResponder(AuthenticationPromptField field) = 0;
    // Shows the prompt for the controller's current question without waiting for the answer; the
    // button pressed goes to the controller's modalFinished(), later or before this returns.
    virtual void showPrompt(AuthenticationPromptWindowController& controller) = 0;
    // Hides the prompt once it has been answered.
    virtual void stopModalAndOrderOut() = 0;
};

} // namespace plovik
