/*
 * A download record for tests whose preparation and transfer use no network and answer from public
 * error fields, which a test fills before starting the record. The state hooks write their names
 * to events in the order they run and then hand on to the base class, so that its own handling
 * still takes place. The file operations report success without touching the disk.
 */
#pragma once

#include "common/MainThreadObject.h"
#include "engine/RemoteFile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plovik::test {

// A record whose preparation and transfer answer what the test says, and that notes its hooks.
class FakeRemoteFile : public RemoteFile {
public:
    static std::shared_ptr<FakeRemoteFile> create() { return makeMainThreadShared(new FakeRemoteFile()); }

    Error preparationError;
    Error transferError;
    // Runs before preparationError is looked at, so it can still set the error that this same
    // preparation reports.
    std::function<void()> duringPreparation;
    std::vector<std::string> events;
    // Atomic, like heldInMemory, so that a test can look at it while a transfer runs on another
    // thread.
    std::atomic<int> transfers{0};

    bool saveProgress(Error*) override { return true; }
    bool removeFiles(Error*) override { return true; }
    bool moveBundleTo(const QUrl&, Error*) override { return true; }
    bool renameFinalFile(const QString&, Error*) override { return true; }
    // The copy is a fresh record: it takes over none of the errors, noted events or counts set
    // here.
    std::shared_ptr<RemoteFile> copy() const override { return create(); }
    QUrl finalFilePath() const override { return QUrl::fromLocalFile(QStringLiteral("/tmp/final")); }
    QUrl bundlePath() const override { return QUrl::fromLocalFile(QStringLiteral("/tmp/final.pkdownload")); }
    bool isHeldInMemory() const override { return heldInMemory.load(); }
    std::atomic<bool> heldInMemory{false};

protected:
    bool doMakeReady(const PKAuthTokenPtr&, Error* error) override {
        if (duringPreparation)
            duringPreparation();
        // A failed preparation is told twice, to the record itself through failWithError() and to
        // the caller through error.
        if (preparationError) {
            failWithError(preparationError);
            setError(error, preparationError);
            return false;
        }
        return true;
    }
    bool doDownload(Error* error) override {
        // Counted before the outcome is decided, so failed transfers count too.
        ++transfers;
        setError(error, transferError);
        return !transferError;
    }
    void onStart() override {
        note("start");
        RemoteFile::onStart();
    }
    void onResume() override {
        note("resume");
        RemoteFile::onResume();
    }
    void onPause() override {
        note("pause");
        RemoteFile::onPause();
    }
    void onFail() override {
        note("fail");
        RemoteFile::onFail();
    }
    void onSuccess() override {
        note("success");
        RemoteFile::onSuccess();
    }
    void onStop() override {
        note("stop");
        RemoteFile::onStop();
    }

private:
    void note(const char* hook) { events.emplace_back(hook); }
};

} // namespace plovik::test
