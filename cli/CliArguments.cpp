#include "cli/CliArguments.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <functional>

namespace plovik {

namespace {

using Command = CliArguments::Command;

const QHash<QString, Command>& commands() {
    static const QHash<QString, Command> table{
        {QStringLiteral("get"), Command::Get},     {QStringLiteral("resume"), Command::Resume},
        {QStringLiteral("queue"), Command::Queue}, {QStringLiteral("inspect"), Command::Inspect},
        {QStringLiteral("hash"), Command::Hash},   {QStringLiteral("help"), Command::Help},
    };
    return table;
}

QString nameOf(Command command) {
    return commands().key(command, QStringLiteral("plovik-cli"));
}

// A whole number of at least minimum; none otherwise.
std::optional<int> count(const QString& text, int minimum) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum)
        return std::nullopt;
    return value;
}

// One option: its names, whether it takes a value, the commands it belongs to, and what it sets
// (answering a usage error, or an empty text).
struct Option {
    QString longName;
    QChar shortName;
    bool takesValue;
    QList<Command> commands;
    std::function<QString(CliArguments&, const QString&)> apply;
};

QString numberError(const QString& option, int minimum, const QString& text) {
    return QStringLiteral("%1 needs a number of at least %2, not \"%3\"").arg(option).arg(minimum).arg(text);
}

const QList<Option>& options() {
    const QList<Command> download{Command::Get, Command::Resume, Command::Queue};
    const QList<Command> adding{Command::Get, Command::Queue};
    static const QList<Option> table{
        {QStringLiteral("directory"), u'd', true, adding,
         [](CliArguments& a, const QString& v) {
             a.directory = v;
             return QString();
         }},
        {QStringLiteral("connections"), u'c', true, adding,
         [](CliArguments& a, const QString& v) {
             a.connections = count(v, 1);
             return a.connections ? QString() : numberError(QStringLiteral("-c"), 1, v);
         }},
        {QStringLiteral("parallel"), u'j', true, download,
         [](CliArguments& a, const QString& v) {
             a.parallel = count(v, 1);
             return a.parallel ? QString() : numberError(QStringLiteral("-j"), 1, v);
         }},
        {QStringLiteral("retries"), QChar(), true, download,
         [](CliArguments& a, const QString& v) {
             const std::optional<int> retries = count(v, 0);
             a.retries = retries.value_or(a.retries);
             return retries ? QString() : numberError(QStringLiteral("--retries"), 0, v);
         }},
        {QStringLiteral("quiet"), u'q', false, download,
         [](CliArguments& a, const QString&) {
             a.quiet = true;
             return QString();
         }},
        {QStringLiteral("input-file"),
         u'i',
         true,
         {Command::Get},
         [](CliArguments& a, const QString& v) {
             a.inputFile = v;
             return QString();
         }},
        {QStringLiteral("output"),
         u'o',
         true,
         {Command::Get},
         [](CliArguments& a, const QString& v) {
             a.outputFile = v;
             return v.isEmpty() ? QStringLiteral("-o needs a file name") : QString();
         }},
        {QStringLiteral("user"), u'u', true, download,
         [](CliArguments& a, const QString& v) {
             a.user = v;
             return v.isEmpty() ? QStringLiteral("-u needs a user name") : QString();
         }},
        {QStringLiteral("netrc"), QChar(), false, download,
         [](CliArguments& a, const QString&) {
             a.netrc = true;
             return QString();
         }},
        {QStringLiteral("cacert"), QChar(), true, download,
         [](CliArguments& a, const QString& v) {
             a.caFile = v;
             return QString();
         }},
        {QStringLiteral("limit-rate"), QChar(), true, download,
         [](CliArguments& a, const QString& v) {
             a.limitRate = CliArguments::parseRate(v);
             return a.limitRate
                        ? QString()
                        : QStringLiteral("--limit-rate needs a rate such as 500k, 2M or 1.5G, not \"%1\"")
                              .arg(v);
         }},
        {QStringLiteral("checksum"),
         QChar(),
         true,
         {Command::Get},
         [](CliArguments& a, const QString& v) {
             QString error;
             a.checksum = ExpectedDigest::parse(v, &error);
             return a.checksum ? QString() : QStringLiteral("--checksum: %1").arg(error);
         }},
        {QStringLiteral("md5"),
         QChar(),
         false,
         {Command::Hash},
         [](CliArguments& a, const QString&) {
             a.digest = CliArguments::Digest::MD5;
             return QString();
         }},
        {QStringLiteral("sha1"),
         QChar(),
         false,
         {Command::Hash},
         [](CliArguments& a, const QString&) {
             a.digest = CliArguments::Digest::SHA1;
             return QString();
         }},
    };
    return table;
}

const Option* findOption(const QString& longName, QChar shortName, Command command) {
    for (const Option& option : options()) {
        const bool named = longName.isEmpty() ? option.shortName == shortName : option.longName == longName;
        if (named && option.commands.contains(command))
            return &option;
    }
    return nullptr;
}

bool isHelpOption(const QString& argument) {
    return argument == QStringLiteral("--help") || argument == QStringLiteral("-h");
}

QString checkOperands(const CliArguments& parsed) {
    switch (parsed.command) {
    case Command::Get:
        if (parsed.operands.isEmpty() && parsed.inputFile.isEmpty())
            return QStringLiteral("get needs at least one address (or -i FILE)");
        if (!parsed.outputFile.isEmpty() && (parsed.operands.size() != 1 || !parsed.inputFile.isEmpty()))
            return QStringLiteral("-o names the file of one address; give exactly one");
        if (parsed.checksum && (parsed.operands.size() != 1 || !parsed.inputFile.isEmpty()))
            return QStringLiteral("--checksum is the digest of one file; give exactly one address");
        return {};
    case Command::Resume:
        return parsed.operands.isEmpty() ? QStringLiteral("resume needs at least one .pkdownload bundle")
                                         : QString();
    case Command::Inspect:
    case Command::Hash:
        return parsed.operands.size() != 1
                   ? QStringLiteral("%1 needs exactly one file").arg(nameOf(parsed.command))
                   : QString();
    default:
        return {};
    }
}

} // namespace

std::optional<qint64> CliArguments::parseRate(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)([kKmMgG]?)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2).toLower();
    const int power = unit.isEmpty() ? 0 : QStringLiteral("kmg").indexOf(unit) + 1;
    const double bytes = match.captured(1).toDouble() * std::pow(1024.0, power);
    if (bytes >= 9.0e18)
        return std::nullopt;
    return static_cast<qint64>(std::llround(bytes));
}

QString CliArguments::version() {
    return QStringLiteral("plovik-cli " PLOVIK_VERSION "\n");
}

QString CliArguments::usage(Command command) {
    switch (command) {
    case Command::Get:
        return QStringLiteral(
            "Usage: plovik-cli [get] [OPTION...] URL...\n"
            "Downloads the addresses into the current folder (or DIR); running it again after an\n"
            "interruption continues from the .pkdownload bundles there. Prints the path of every\n"
            "downloaded file on standard output; progress and messages go to standard error.\n"
            "\n"
            "  -d, --directory=DIR      folder for the downloads\n"
            "  -o, --output=FILE        name of the downloaded file (one address only)\n"
            "  -i, --input-file=FILE    read addresses from FILE, one per line (- for standard input;\n"
            "                           blank lines and lines starting with # are skipped)\n"
            "  -c, --connections=N      connections per download\n"
            "  -j, --parallel=N         downloads at the same time\n"
            "      --retries=N          give a download up after N retries (5); only failures that\n"
            "                           another attempt can mend are retried\n"
            "  -u, --user=USER          log in as USER; the password is asked on the terminal\n"
            "      --netrc              take logins from ~/.netrc\n"
            "      --cacert=FILE        trust the certificate authorities in FILE (without it:\n"
            "                           CURL_CA_BUNDLE, else SSL_CERT_FILE and SSL_CERT_DIR)\n"
            "      --limit-rate=RATE    receive at most RATE bytes a second per download, shared out\n"
            "                           among its connections (k, M and G multiply by 1024 and its\n"
            "                           powers: 500k, 2M; 0 for no limit)\n"
            "      --checksum=TYPE=HEX  check the downloaded file against a digest (md5, sha-1, sha-224,\n"
            "                           sha-256, sha-384 or sha-512; one address only); a file that\n"
            "                           differs fails and is kept with .bad added to its name\n"
            "  -q, --quiet              print only errors (and the paths)\n");
    case Command::Resume:
        return QStringLiteral(
            "Usage: plovik-cli resume [-j N] [--retries=N] [-u USER] [--netrc] [--cacert=FILE] "
            "[--limit-rate=RATE] [--quiet] BUNDLE...\n"
            "Continues .pkdownload bundles; the options are those of get.\n");
    case Command::Queue:
        return QStringLiteral(
            "Usage: plovik-cli queue [-d DIR] [-c N] [-j N] [--retries=N] [-u USER] [--netrc] "
            "[--cacert=FILE] [--limit-rate=RATE] [--quiet] [URL...]\n"
            "Runs the saved queue, with the given addresses added to it; the options are those of get.\n");
    case Command::Inspect:
        return QStringLiteral("Usage: plovik-cli inspect BUNDLE\nPrints a bundle's progress as JSON.\n");
    case Command::Hash:
        return QStringLiteral("Usage: plovik-cli hash [--md5|--sha1] FILE\nPrints the MD5 (default) or SHA-1 "
                              "digest of a file.\n");
    default:
        return QStringLiteral("Usage: plovik-cli [get] [OPTION...] URL...\n"
                              "       plovik-cli COMMAND [OPTION...] ARGUMENT...\n"
                              "\n"
                              "  get      downloads the addresses (the command when an address comes first)\n"
                              "  resume   continues .pkdownload bundles\n"
                              "  queue    runs the saved queue, with the given addresses added to it\n"
                              "  inspect  prints a bundle's progress as JSON\n"
                              "  hash     prints the MD5 (default) or SHA-1 digest of a file\n"
                              "  help     prints the usage of a command: plovik-cli help get\n"
                              "\n"
                              "  -V, --version  prints the version\n"
                              "  -h, --help     prints this usage, or with a command that command's\n");
    }
}

CliArguments CliArguments::parse(const QStringList& arguments) {
    CliArguments parsed;
    if (arguments.isEmpty())
        return parsed;
    const QString& first = arguments.first();
    if (first == QStringLiteral("--version") || first == QStringLiteral("-V")) {
        parsed.command = Command::Version;
        return parsed;
    }
    if (isHelpOption(first))
        return parsed;
    qsizetype next = 1;
    const auto command = commands().constFind(first);
    if (command != commands().constEnd()) {
        parsed.command = *command;
    } else if (first.startsWith(u'-') || first.contains(QStringLiteral("://"))) {
        parsed.command = Command::Get;
        next = 0;
    } else {
        parsed.error = QStringLiteral("unknown command \"%1\"").arg(first);
        return parsed;
    }
    if (parsed.command == Command::Help) {
        if (arguments.size() > 1) {
            const auto topic = commands().constFind(arguments.at(1));
            if (topic == commands().constEnd())
                parsed.error = QStringLiteral("no help on \"%1\": it is not a command").arg(arguments.at(1));
            else
                parsed.helpTopic = *topic;
        }
        return parsed;
    }

    // Asking for help wins over whatever else is wrong with the line.
    for (qsizetype i = next; i < arguments.size() && arguments.at(i) != QStringLiteral("--"); ++i) {
        if (isHelpOption(arguments.at(i))) {
            const Command topic = parsed.command;
            parsed = CliArguments();
            parsed.helpTopic = topic;
            return parsed;
        }
    }

    bool optionsEnded = false;
    for (qsizetype i = next; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(u'-') || argument == QStringLiteral("-")) {
            parsed.operands.append(argument);
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        const bool isLong = argument.startsWith(QStringLiteral("--"));
        const qsizetype equals = isLong ? argument.indexOf(u'=') : -1;
        const QString longName = isLong ? argument.mid(2, equals < 0 ? -1 : equals - 2) : QString();
        const QString written = isLong ? QStringLiteral("--") + longName : argument.left(2);
        const Option* option = findOption(longName, isLong ? QChar() : argument.at(1), parsed.command);
        if (!option) {
            parsed.error = QStringLiteral("unknown option %1 for %2").arg(written, nameOf(parsed.command));
            return parsed;
        }
        std::optional<QString> value;
        if (isLong && equals >= 0)
            value = argument.mid(equals + 1);
        else if (!isLong && argument.size() > 2)
            value = argument.mid(2);
        if (!option->takesValue && value) {
            parsed.error = QStringLiteral("%1 takes no value").arg(written);
            return parsed;
        }
        if (option->takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("%1 needs a value").arg(written);
                return parsed;
            }
            value = arguments.at(++i);
        }
        parsed.error = option->apply(parsed, value.value_or(QString()));
        if (!parsed.error.isEmpty())
            return parsed;
    }
    parsed.error = checkOperands(parsed);
    return parsed;
}

} // namespace plovik
