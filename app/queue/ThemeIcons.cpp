/*
 * Looks icons up in the current theme with the style's icon as fallback, and switches to Adwaita
 * when no theme of substance is set.
 */
#include "app/queue/ThemeIcons.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

namespace plovik {

QIcon ThemeIcons::icon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

void ThemeIcons::useDesktopTheme() {
    const QString current = QIcon::themeName();
    // hicolor is the bare fallback that other themes inherit from, so it counts as none.
    if (!current.isEmpty() && current != QStringLiteral("hicolor"))
        return;
    for (const QString& folder : QIcon::themeSearchPaths()) {
        if (QDir(folder + QStringLiteral("/Adwaita")).exists()) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            return;
        }
    }
}

} // namespace plovik
