#pragma once

#include <QIcon>
#include <QStyle>

namespace plovik {

// Icons from the desktop's icon theme, with the style's own as the fallback where the theme has
// none, and the theme chosen when the desktop names none (a bare X session).
class ThemeIcons {
public:
    static QIcon icon(const char* name, QStyle::StandardPixmap fallback);
    // Without a theme of the desktop's own, the freedesktop default one, when installed.
    static void useDesktopTheme();
};

} // namespace plovik
