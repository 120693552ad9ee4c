#pragma once

#include <QString>
#include <QTemporaryDir>

namespace plovik::test {

// A temporary folder removed with the object; path() has no trailing slash.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace plovik::test
