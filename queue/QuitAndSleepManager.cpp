/*
 * Turns changes of the running count into requests to take or release one power assertion.
 * setActiveDownloads acts only when the count leaves or reaches zero, so going from 2 to 5 asks
 * for nothing. Because the answer can come after the count has changed again, awaitingAssertion_
 * and releaseWhenAnswered_ carry a drop to zero over to assertionAnswered, which stores the id
 * first and then releases it if that is still owed.
 */
#include "QuitAndSleepManager.h"

#include "common/Log.h"
#include "platform/LoadedSleepInhibitor.h"

namespace plovik {

QuitAndSleepManager::QuitAndSleepManager(std::shared_ptr<SleepInhibitor> power)
    : power_(power ? std::move(power) : std::make_shared<LoadedSleepInhibitor>()),
      self_(std::make_shared<QuitAndSleepManager*>(this)) {}

QuitAndSleepManager::~QuitAndSleepManager() = default;

void QuitAndSleepManager::setActiveDownloads(quint64 count) {
    if (pendingDownloads_ == 0 && count != 0)
        disableSleep();
    else if (pendingDownloads_ != 0 && count == 0)
        enableSleep();
    pendingDownloads_ = count;
}

void QuitAndSleepManager::disableSleep() {
    if (awaitingAssertion_) {
        // Downloads run again before the assertion asked for came: keep it when it comes.
        releaseWhenAnswered_ = false;
        return;
    }
    // Set before the call, so that an answer given from inside createWithName would clear it and
    // not be overwritten.
    awaitingAssertion_ = true;
    std::weak_ptr<QuitAndSleepManager*> self = self_;
    power_->createWithName(assertionName(), [self](SleepInhibitor::Status status, quint32 assertionId) {
        if (const std::shared_ptr<QuitAndSleepManager*> manager = self.lock())
            (*manager)->assertionAnswered(status, assertionId);
    });
}

void QuitAndSleepManager::assertionAnswered(int status, quint32 assertionId) {
    awaitingAssertion_ = false;
    if (status == SleepInhibitor::Success) {
        PKLogVerbose("IOReturn successful. Mac will not sleep.");
        activeSleepPreventionId_ = assertionId;
    } else {
        PKLogWarn("IOReturn not successful: got {}", status);
        // With id 0, a release still owed ends in releaseAssertion's error log and never reaches
        // power_.
        activeSleepPreventionId_ = 0;
    }
    if (releaseWhenAnswered_) {
        releaseWhenAnswered_ = false;
        releaseAssertion();
    }
}

void QuitAndSleepManager::enableSleep() {
    if (awaitingAssertion_) {
        releaseWhenAnswered_ = true;
        return;
    }
    releaseAssertion();
}

void QuitAndSleepManager::releaseAssertion() {
    if (activeSleepPreventionId_ == 0) {
        PKLogError("Tried to enable sleep with invalid assertion ID!");
        return;
    }
    PKLogVerbose("Enable sleep again");
    power_->release(activeSleepPreventionId_);
    activeSleepPreventionId_ = 0;
}

} // namespace plovik
