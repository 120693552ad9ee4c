// A plovik:// address from a web page, dispatched as the URL handler would.
#include "common/Error.h"
#include "platform/NotificationCenter.h"
#include "shell/APIDispatch.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int posted = 0;
    // Static because the fuzzer calls this function once per input, and a local would register
    // another observer each time.
    static const auto observer = plovik::NotificationCenter::shared().addObserver(
        plovik::APIDispatch::notificationNameForAction(QStringLiteral("add")),
        [](const plovik::Notification&) { ++posted; });
    (void)observer;

    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const plovik::APIDispatch call(url);
    (void)call.prefix();
    (void)call.payload();
    plovik::Error error;
    const bool dispatched = call.dispatch(&error);
    // Dispatch must succeed exactly when the call is valid, and an error must be set exactly when
    // it fails.
    if (dispatched != call.isValidCall() || dispatched == !error.isNull())
        std::abort();
    return 0;
}
