#pragma once

#include <QObject>
#include <functional>

namespace plovik {

// Runs a call once at the next turn of the event loop, however many times it is asked for before
// then. Asked for from the context object's thread; the call is dropped with the context.
class CoalescedCall {
public:
    CoalescedCall(QObject* context, std::function<void()> call);

    void request();

private:
    QObject* context_;
    std::function<void()> call_;
    bool pending_ = false;
};

} // namespace plovik
