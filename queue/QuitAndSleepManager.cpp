#include "QuitAndSleepManager.h"

#include "common/Log.h"
#include "platform/PowerAssertion.h"

namespace plovik {

QuitAndSleepManager::QuitAndSleepManager(std::shared_ptr<PowerAssertion> power)
    : power_(power ? std::move(power) : std::make_shared<PowerAssertion>()) {}

QuitAndSleepManager::~QuitAndSleepManager() = default;

void QuitAndSleepManager::setActiveDownloads(quint64 count) {
    if (pendingDownloads_ == 0 && count != 0)
        disableSleep();
    else if (pendingDownloads_ != 0 && count == 0)
        enableSleep();
    pendingDownloads_ = count;
}

void QuitAndSleepManager::disableSleep() {
    quint32 assertionId = 0;
    const int status = power_->createWithName(assertionName(), &assertionId);
    if (status == PowerAssertion::Success) {
        PKLogVerbose("IOReturn successful. Mac will not sleep.");
        activeSleepPreventionId_ = assertionId;
    } else {
        PKLogWarn("IOReturn not successful: got {}", status);
        activeSleepPreventionId_ = 0;
    }
}

void QuitAndSleepManager::enableSleep() {
    if (activeSleepPreventionId_ == 0) {
        PKLogError("Tried to enable sleep with invalid assertion ID!");
        return;
    }
    PKLogVerbose("Enable sleep again");
    power_->release(activeSleepPreventionId_);
    activeSleepPreventionId_ = 0;
}

} // namespace plovik
