/*
 * Lets one zero-delay timer stand for the requests made while pending_ is set.
 */
#include "common/CoalescedCall.h"

#include <QTimer>

namespace plovik {

CoalescedCall::CoalescedCall(QObject* context, std::function<void()> call)
    : context_(context), call_(std::move(call)) {}

void CoalescedCall::request() {
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, context_, [this] {
        // Cleared first, so that a request made inside call_ schedules another turn.
        pending_ = false;
        call_();
    });
}

} // namespace plovik
