#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace plovik {

// The command line of plovik-cli, checked: which command, its options and its operands. A usage
// error leaves a message in plain words in error.
struct CliArguments {
    enum class Command { Help, Get, Resume, Queue, Inspect, Hash };
    enum class Digest { MD5, SHA1 };

    Command command = Command::Help;
    QStringList operands;           // URLs, bundles or the file, as given
    QString inputFile;              // -i FILE ("-" for standard input)
    QString directory;              // -d DIR
    std::optional<int> connections; // -c
    std::optional<int> parallel;    // -j
    int retries = 5;                // --retries
    bool quiet = false;
    Digest digest = Digest::MD5;

    QString error; // set when the command line cannot be used

    static CliArguments parse(const QStringList& arguments); // without the program name
    static QString usage();
};

} // namespace plovik
