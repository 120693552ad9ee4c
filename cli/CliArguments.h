#pragma once

#include "engine/ExpectedDigest.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace plovik {

// The command line of plovik-cli, checked: which command, its options and its operands. A usage
// error leaves a message in plain words in error. An address in place of the command means get;
// options take "--name=value", "--name value" and, for one letter, "-j4" or "-j 4".
struct CliArguments {
    enum class Command { Help, Version, Get, Resume, Queue, Inspect, Hash };
    enum class Digest { MD5, SHA1 };

    Command command = Command::Help;
    // For help: the command whose usage is asked for (Help itself for the general usage).
    Command helpTopic = Command::Help;
    QStringList operands;           // URLs, bundles or the file, as given
    QString inputFile;              // -i FILE ("-" for standard input)
    QString directory;              // -d DIR
    QString outputFile;             // -o FILE, with exactly one address
    QString user;                   // -u USER: the password is asked on the terminal
    QString caFile;                 // --cacert FILE
    bool netrc = false;             // --netrc: logins from ~/.netrc
    std::optional<int> connections; // -c
    std::optional<int> parallel;    // -j
    int retries = 5;                // --retries
    bool quiet = false;
    Digest digest = Digest::MD5;
    std::optional<qint64> limitRate;        // --limit-rate, bytes per second of each download
    std::optional<ExpectedDigest> checksum; // --checksum TYPE=HEX, with exactly one address

    QString error; // set when the command line cannot be used

    static CliArguments parse(const QStringList& arguments); // without the program name
    // The general usage, or that of one command.
    static QString usage(Command command = Command::Help);
    static QString version();
    // A rate in bytes per second: a whole or decimal number with an optional k, M or G (1024 and
    // its powers); none for anything else.
    static std::optional<qint64> parseRate(const QString& text);
};

} // namespace plovik
