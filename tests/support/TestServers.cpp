/*
 * Looks up what is known about the running test servers, first in the environment, then in a table
 * read from a file of KEY=VALUE lines.
 */
#include "TestServers.h"

#include <QFile>
#include <QHash>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace plovik::test {

namespace {

const QHash<QString, QString>& serverValues() {
    // Filled at the first use and kept until the process ends, so the file must be complete by
    // then. If it cannot be opened, the table stays empty for the whole run.
    static const QHash<QString, QString> values = [] {
        QHash<QString, QString> read;
        QString path = qEnvironmentVariable("PLOVIK_TEST_SERVERS_ENV");
        if (path.isEmpty())
            path = QStringLiteral(PLOVIK_FIXTURE_SERVERS_ENV);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return read;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            const qsizetype equals = line.indexOf(u'=');
            // Drops comments, lines without "=" and lines with an empty key. Only the first "="
            // splits, so "A=b=c" gives the key A and the value "b=c".
            if (line.startsWith(u'#') || equals <= 0)
                continue;
            read.insert(line.left(equals), line.mid(equals + 1));
        }
        return read;
    }();
    return values;
}

} // namespace

QString TestServers::value(const char* key) {
    const QString name = QString::fromLatin1(key);
    // A variable that is set but empty still wins over the file.
    if (qEnvironmentVariableIsSet(key))
        return qEnvironmentVariable(key);
    const auto& values = serverValues();
    auto found = values.constFind(name);
    if (found == values.constEnd()) {
        ADD_FAILURE() << "test server value " << key
                      << " is missing: run the test through CTest (its servers fixture starts "
                         "them), or start them with tests/servers/start.sh and set PLOVIK_TEST_SERVERS_ENV";
        return {};
    }
    return found.value();
}

// Looks at the file's table alone and records no failure; overriding variables do not count here.
bool TestServers::available() {
    return !serverValues().isEmpty();
}

} // namespace plovik::test
