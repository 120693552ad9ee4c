#pragma once

#include "tests/support/TestServers.h"

#include <QString>
#include <QUuid>

namespace plovik::test {

// A query that makes an address unique to one test, so its lines in the servers' logs are its own.
inline QString tag() {
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// An address on the test nginx.
inline QString http(const QString& path) {
    return TestServers::value("HTTP_BASE") + path;
}

} // namespace plovik::test
