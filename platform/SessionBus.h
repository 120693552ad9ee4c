#pragma once

namespace plovik {

// Where the desktop's session bus is, as D-Bus clients find it: the address in
// DBUS_SESSION_BUS_ADDRESS, the "bus" socket in XDG_RUNTIME_DIR, or a bus started on demand for
// an X11 display. Without any of the three no client can reach one, and nothing need be loaded
// or asked to learn that.
class SessionBus {
public:
    static bool mayBeReachable();
};

} // namespace plovik
