#pragma once

#include <QString>
#include <QStringList>

namespace plovik {

// Makes the desktop entry the default handler of "plovik://" addresses with xdg-mime, the way
// the desktops look handlers up.
class SchemeRegistration {
public:
    static QString desktopEntry() { return QStringLiteral("plovik.desktop"); }
    static QString schemeMimeType() { return QStringLiteral("x-scheme-handler/plovik"); }

    // Runs `xdg-mime default plovik.desktop x-scheme-handler/plovik`; answers its exit status, or
    // -1 when it could not be run or did not end within timeoutMs.
    static int registerDefaultHandler(const QString& program = QStringLiteral("xdg-mime"),
                                      int timeoutMs = 10000);
};

} // namespace plovik
