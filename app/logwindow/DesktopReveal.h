#pragma once

#include <QList>
#include <QUrl>

namespace plovik {

// Shows files selected in the file manager (the freedesktop FileManager1 service), or opens the
// folder of the first one when no file manager offers that service.
class DesktopReveal {
public:
    static void revealFiles(const QList<QUrl>& files);
};

} // namespace plovik
