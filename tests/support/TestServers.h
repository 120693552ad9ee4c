#pragma once

#include <QString>

namespace plovik::test {

// What tests/servers/start.sh reported about the running test servers: the KEY=VALUE lines of
// the file named by PLOVIK_TEST_SERVERS_ENV (or else the one of the CTest fixture in the build
// folder), each overridable by an environment variable of the same name. A key that is missing
// fails the calling test loudly (servers are never optional).
class TestServers {
public:
    // The value of key, or an empty string after recording a test failure.
    static QString value(const char* key);
    // True when the servers file was found and read.
    static bool available();
};

} // namespace plovik::test
