#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace plovik::test {

// Saves what widget shows as NAME.png into the folder PLOVIK_SCREENS_DIR names (the screenshot
// run under Xvfb sets it); does nothing without it.
inline void saveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("PLOVIK_SCREENS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace plovik::test
