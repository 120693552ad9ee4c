/*
 * Gives the engine tests settings of their own, trust in the test servers, and a way to make
 * blocking engine calls from the main thread. The initializer at the end sets up the settings
 * during program startup, so a test linked with this code need not ask for it. The two calls that
 * prepare and download a record share one runner, which keeps the main loop turning so that steps
 * the worker leaves to the main thread can be carried out.
 */
#include "tests/engine/EngineTestSupport.h"

#include "engine/CurlEasy.h"
#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace plovik::test {

void useEngineTestSettings() {
    // Static, so the folder outlives the tests: QTemporaryDir deletes its directory when it is
    // destroyed.
    static QTemporaryDir folder;
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("PLOVIK_CONFIG_DIR", folder.path().toUtf8());
    ApplicationDefaults::registerIn(UserDefaults::standard());
}

void trustTestServers() {
    CurlEasy::setCertificateAuthorityFile(TestServers::value("CA_FILE"));
    CurlEasy::setKnownHostsFile(TestServers::value("SFTP_KNOWN_HOSTS"));
}

bool runOffMainThread(const std::function<void()>& work, int timeoutSeconds) {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished = true;
    });
    const bool inTime = spinUntil([&] { return finished.load(); }, std::chrono::seconds(timeoutSeconds));
    if (!inTime) // the worker still uses our stack; wait rather than leave it dangling
        spinUntil([&] { return finished.load(); }, std::chrono::hours(1));
    // If even the long wait runs out, this blocks without spinning the main loop until work
    // returns.
    worker.join();
    return inTime;
}

bool makeReady(const RemoteFilePtr& record, Error* error, const PKAuthTokenPtr& token) {
    bool ready = false;
    // The plain bool needs no lock, since the runner returns only after joining the worker that
    // wrote it. A timeout fails the test, but the late result is still returned.
    EXPECT_TRUE(runOffMainThread([&] { ready = record->makeReadyAndBlock(token, error); }));
    return ready;
}

bool download(const RemoteFilePtr& record, int timeoutSeconds) {
    bool done = false;
    EXPECT_TRUE(runOffMainThread([&] { done = record->downloadAndBlock(); }, timeoutSeconds));
    return done;
}

std::vector<QString> faultRangesFor(const QString& pathPart) {
    std::vector<QString> ranges;
    for (const test::LoggedRequest& request : test::RequestLog::faultServer(pathPart))
        ranges.push_back(request.range);
    return ranges;
}

namespace {
// Before any test touches the settings.
const bool settingsReady = [] {
    useEngineTestSettings();
    return true;
}();
} // namespace

} // namespace plovik::test
