#pragma once

#include <QVariantMap>

namespace plovik {

class UserDefaults;

// The registered defaults of the settings, registered at every launch.
class ApplicationDefaults {
public:
    static QVariantMap values();
    static void registerIn(UserDefaults& defaults);
    // The user's download folder: XDG_DOWNLOAD_DIR, or ~/Downloads when none is set.
    static QString downloadFolder();
};

} // namespace plovik
