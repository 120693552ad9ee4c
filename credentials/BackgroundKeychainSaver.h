#pragma once

#include <QString>
#include <chrono>
#include <memory>

namespace plovik {

class Keychain;

// Writes passwords into the keychain on a thread of its own, in the order they were handed over,
// so that the main thread, where the credential prompt answers, never waits for the keyring. The
// worker exists only while there is something to write and is never joined: a keyring that hangs
// holds that thread, not the caller and not the end of the process. Outcomes are not examined:
// a write that fails leaves the password kept for this run only.
class BackgroundKeychainSaver {
public:
    explicit BackgroundKeychainSaver(std::shared_ptr<Keychain> keychain);
    ~BackgroundKeychainSaver();

    BackgroundKeychainSaver(const BackgroundKeychainSaver&) = delete;
    BackgroundKeychainSaver& operator=(const BackgroundKeychainSaver&) = delete;

    void save(const QString& service, const QString& account, const QString& password);
    // Waits until every save handed over so far has ended, at most limit; false when some had not.
    bool waitUntilIdle(std::chrono::milliseconds limit);

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

} // namespace plovik
