#pragma once

#include <QVariantMap>
#include <QtGlobal>

namespace plovik {

class UserDefaults;

// The registered defaults of the settings, registered at every launch.
class ApplicationDefaults {
public:
    static QVariantMap values();
    static void registerIn(UserDefaults& defaults);
    // The user's download folder: XDG_DOWNLOAD_DIR, or ~/Downloads when none is set.
    static QString downloadFolder();
    // "MinimumChunkSize" as shipped, in bytes; it also stands for a value that is not set or not
    // positive.
    static constexpr qint64 shippedMinimumChunkSize = 1024;
};

} // namespace plovik
