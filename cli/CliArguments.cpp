#include "cli/CliArguments.h"

#include <QHash>

namespace plovik {

namespace {

using Command = CliArguments::Command;

const QHash<QString, Command>& commands() {
    static const QHash<QString, Command> table{
        {QStringLiteral("get"), Command::Get},     {QStringLiteral("resume"), Command::Resume},
        {QStringLiteral("queue"), Command::Queue}, {QStringLiteral("inspect"), Command::Inspect},
        {QStringLiteral("hash"), Command::Hash},   {QStringLiteral("help"), Command::Help},
        {QStringLiteral("--help"), Command::Help}, {QStringLiteral("-h"), Command::Help},
    };
    return table;
}

bool takesDownloadOptions(Command command) {
    return command == Command::Get || command == Command::Resume || command == Command::Queue;
}

// A whole number of at least minimum; none otherwise.
std::optional<int> count(const QString& text, int minimum) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum)
        return std::nullopt;
    return value;
}

} // namespace

QString CliArguments::usage() {
    return QStringLiteral(
        "Usage:\n"
        "  plovik-cli get [-d DIR] [-c CONNECTIONS] [-j PARALLEL] [--retries N] [--quiet] [-i FILE] URL...\n"
        "  plovik-cli resume [-j PARALLEL] [--retries N] [--quiet] BUNDLE...\n"
        "  plovik-cli queue [-d DIR] [-c CONNECTIONS] [-j PARALLEL] [--retries N] [--quiet] [URL...]\n"
        "  plovik-cli inspect BUNDLE\n"
        "  plovik-cli hash [--md5|--sha1] FILE\n"
        "\n"
        "  get      downloads the addresses into DIR (the current folder by default); running it\n"
        "           again after an interruption continues from the .pkdownload bundles there\n"
        "  resume   continues .pkdownload bundles\n"
        "  queue    runs the saved queue, with the given addresses added to it\n"
        "  inspect  prints a bundle's progress as JSON\n"
        "  hash     prints the MD5 (default) or SHA-1 digest of a file\n"
        "\n"
        "  -d DIR          folder for the downloads\n"
        "  -c CONNECTIONS  connections per download\n"
        "  -j PARALLEL     downloads at the same time\n"
        "  --retries N     give a download up after it failed more than N times in a row (5)\n"
        "  -i FILE         read addresses from FILE, one per line (- for standard input)\n"
        "  --quiet         print only the outcome\n");
}

CliArguments CliArguments::parse(const QStringList& arguments) {
    CliArguments parsed;
    if (arguments.isEmpty())
        return parsed;
    const auto command = commands().constFind(arguments.first());
    if (command == commands().constEnd()) {
        parsed.error = QStringLiteral("unknown command \"%1\"").arg(arguments.first());
        return parsed;
    }
    parsed.command = *command;
    if (parsed.command == Command::Help)
        return parsed;

    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool isOption = !optionsEnded && argument.startsWith(u'-') && argument != QStringLiteral("-");
        if (!isOption) {
            parsed.operands.append(argument);
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        auto value = [&](std::optional<QString>& out) {
            if (i + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("%1 needs a value").arg(argument);
                return false;
            }
            out = arguments.at(++i);
            return true;
        };
        std::optional<QString> text;
        const bool download = takesDownloadOptions(parsed.command);
        if (download && argument == QStringLiteral("--quiet")) {
            parsed.quiet = true;
        } else if (download && argument == QStringLiteral("-j")) {
            if (!value(text))
                return parsed;
            parsed.parallel = count(*text, 1);
            if (!parsed.parallel)
                parsed.error = QStringLiteral("-j needs a number of at least 1, not \"%1\"").arg(*text);
        } else if (download && argument == QStringLiteral("--retries")) {
            if (!value(text))
                return parsed;
            const std::optional<int> retries = count(*text, 0);
            if (!retries)
                parsed.error =
                    QStringLiteral("--retries needs a number of at least 0, not \"%1\"").arg(*text);
            parsed.retries = retries.value_or(5);
        } else if (download && parsed.command != Command::Resume && argument == QStringLiteral("-d")) {
            if (!value(text))
                return parsed;
            parsed.directory = *text;
        } else if (download && parsed.command != Command::Resume && argument == QStringLiteral("-c")) {
            if (!value(text))
                return parsed;
            parsed.connections = count(*text, 1);
            if (!parsed.connections)
                parsed.error = QStringLiteral("-c needs a number of at least 1, not \"%1\"").arg(*text);
        } else if (parsed.command == Command::Get && argument == QStringLiteral("-i")) {
            if (!value(text))
                return parsed;
            parsed.inputFile = *text;
        } else if (parsed.command == Command::Hash && argument == QStringLiteral("--md5")) {
            parsed.digest = Digest::MD5;
        } else if (parsed.command == Command::Hash && argument == QStringLiteral("--sha1")) {
            parsed.digest = Digest::SHA1;
        } else {
            parsed.error = QStringLiteral("unknown option %1 for %2").arg(argument, arguments.first());
        }
        if (!parsed.error.isEmpty())
            return parsed;
    }

    switch (parsed.command) {
    case Command::Get:
        if (parsed.operands.isEmpty() && parsed.inputFile.isEmpty())
            parsed.error = QStringLiteral("get needs at least one address (or -i FILE)");
        break;
    case Command::Resume:
        if (parsed.operands.isEmpty())
            parsed.error = QStringLiteral("resume needs at least one .pkdownload bundle");
        break;
    case Command::Inspect:
    case Command::Hash:
        if (parsed.operands.size() != 1)
            parsed.error = QStringLiteral("%1 needs exactly one file").arg(arguments.first());
        break;
    default:
        break;
    }
    return parsed;
}

} // namespace plovik
