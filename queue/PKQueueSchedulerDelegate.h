#pragma once

#include "common/Error.h"
#include "engine/RemoteFile.h"

#include <QtGlobal>

namespace plovik {

// How a browser opened on an HTML page ended.
namespace PKBrowserEndReason {
inline constexpr quint64 Closed = 0;            // closed or cancelled: the record stays failed
inline constexpr quint64 MovedToFreeWindow = 1; // the page went on in a free window: the record goes
inline constexpr quint64 CapturedDownload = 2;  // a download was caught: it replaces the record
} // namespace PKBrowserEndReason

// What the scheduler hands to the front end that owns it (the queue window, the terminal).
class PKQueueSchedulerDelegate {
public:
    virtual ~PKQueueSchedulerDelegate() = default;

    // The record's URL turned out to be an HTML page: show it in the browser and answer how the
    // browser ended (PKBrowserEndReason), with the caught record in replacement for
    // CapturedDownload. Called on the readying thread; may block until the user is done.
    virtual quint64 openBrowserFor(const RemoteFilePtr& file, RemoteFilePtr* replacement) = 0;

    // Shows the user an error that the scheduler cannot settle itself (a failed bundle move or
    // browser replacement). Main thread.
    virtual void presentError(const Error& error) = 0;

    // The scheduler is stopping: a browser still open stops keeping its readying job waiting
    // (answered as closed). Main thread.
    virtual void cancelQuestions() {}
};

} // namespace plovik
