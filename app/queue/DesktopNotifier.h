#pragma once

#include <QString>

namespace plovik {

// Desktop notifications through the freedesktop Notifications service of the session bus.
class DesktopNotifier {
public:
    // False when the request could not be sent (no session bus).
    static bool notify(const QString& title, const QString& body);
};

} // namespace plovik
