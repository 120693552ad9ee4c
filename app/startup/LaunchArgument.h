#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace plovik {

// What one argument of `plovik ARG...` asks for. A "scheme://" address other than http, https
// and ftp is a URL event (the "plovik" API, "sftp" adds, the rest is refused); a web or FTP
// address, `--add TEXT` and any other text are handed to the add service as text; an existing
// ".pkdownload" folder is opened as a document.
struct LaunchArgument {
    enum class Kind { URLEvent, AddText, OpenFile };

    Kind kind = Kind::AddText;
    QString value; // the address or text; an absolute path for OpenFile

    bool operator==(const LaunchArgument&) const = default;

    // Relative paths are resolved against workingDirectory, the folder the command was run in.
    static std::vector<LaunchArgument> parse(const QStringList& arguments, const QString& workingDirectory);
};

} // namespace plovik
