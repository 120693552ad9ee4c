#pragma once

#include "common/Error.h"
#include "engine/RemoteFile.h"
#include "tests/support/FileDigests.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace plovik::test {

// Settings of the engine tests live in a folder of their own (made before the first use of
// UserDefaults::standard()), with the application's registered defaults.
void useEngineTestSettings();

// The test servers' certificate authority and known hosts, for HTTPS and SFTP.
void trustTestServers();

// Runs work on a thread of its own while the main loop spins; true when it ended in time.
bool runOffMainThread(const std::function<void()>& work, int timeoutSeconds = 60);

// makeReadyAndBlock on a background thread, spinning the main loop meanwhile.
bool makeReady(const RemoteFilePtr& record, Error* error = nullptr, const PKAuthTokenPtr& token = nullptr);
// downloadAndBlock on a background thread, spinning the main loop meanwhile.
bool download(const RemoteFilePtr& record, int timeoutSeconds = 120);

// The Range headers the fault server was asked for on paths containing pathPart, in order.
std::vector<QString> faultRangesFor(const QString& pathPart);

} // namespace plovik::test
