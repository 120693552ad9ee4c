#pragma once

#include <QList>
#include <QUrl>

namespace plovik {

// Shows files in the desktop's file manager, all selected in one call of the freedesktop
// FileManager1 interface; without a file manager that answers, opens each of their folders.
class FileRevealer {
public:
    static void reveal(const QList<QUrl>& files);
    // The distinct folders holding the files, in order: what is opened without a file manager.
    static QList<QUrl> parentFolders(const QList<QUrl>& files);
};

} // namespace plovik
