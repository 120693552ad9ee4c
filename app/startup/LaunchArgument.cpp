/*
 * Sorts the command-line arguments of one run into typed launch requests, keeping their order. The
 * parser walks the list once, deals with `--add` and empty strings itself and gives the rest to
 * the classifier. That looks for a scheme first and an existing bundle folder second, so whatever
 * fits neither ends up as text to add.
 */
#include "app/startup/LaunchArgument.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace plovik {

namespace {

// RFC 3986 scheme syntax, followed by "://".
const QRegularExpression& schemePrefix() {
    static const QRegularExpression prefix(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    return prefix;
}

bool isWebOrFTPScheme(const QString& scheme) {
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https") || lower == QLatin1String("ftp");
}

LaunchArgument classify(const QString& argument, const QString& workingDirectory) {
    const QRegularExpressionMatch scheme = schemePrefix().match(argument);
    if (scheme.hasMatch())
        return {isWebOrFTPScheme(scheme.captured(1)) ? LaunchArgument::Kind::AddText
                                                     : LaunchArgument::Kind::URLEvent,
                argument};
    const QFileInfo file(QDir(workingDirectory), argument);
    if (argument.endsWith(QStringLiteral(".pkdownload")) ||
        argument.endsWith(QStringLiteral(".pkdownload/"))) {
        // The suffix alone is not enough: a name with no folder behind it falls through and is
        // added as text.
        if (file.isDir())
            return {LaunchArgument::Kind::OpenFile, QDir::cleanPath(file.absoluteFilePath())};
    }
    return {LaunchArgument::Kind::AddText, argument};
}

} // namespace

std::vector<LaunchArgument> LaunchArgument::parse(const QStringList& arguments,
                                                  const QString& workingDirectory) {
    std::vector<LaunchArgument> parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--add")) {
            if (i + 1 < arguments.size())
                parsed.push_back({Kind::AddText, arguments[++i]});
            continue;
        }
        if (argument.isEmpty())
            continue;
        parsed.push_back(classify(argument, workingDirectory));
    }
    return parsed;
}

} // namespace plovik
