#pragma once

namespace plovik {

class Pasteboard;

// What the mode manager asks of the application: the queue window and the add path of drops.
class ApplicationModeManagerDelegate {
public:
    virtual ~ApplicationModeManagerDelegate() = default;

    // Brings the queue window to the front and gives it the keyboard.
    virtual void showMainWindow() = 0;
    // Whether the queue window is the active window.
    virtual bool mainWindowIsKey() const = 0;
    // Adds the addresses on pasteboard as a drop would; true when something was taken.
    virtual bool acceptDrop(const Pasteboard& pasteboard) = 0;
};

} // namespace plovik
