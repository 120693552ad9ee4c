#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace plovik {

class CurlEasy;

// Receives what one transfer handle gets from the server. Called on the transfer thread.
class CurlEasyDelegate {
public:
    // Takes a block that belongs at the absolute file offset location; answers the number of
    // bytes taken. Any other count than block.size() aborts the transfer with a write error.
    virtual qint64 writeData(QByteArrayView block, qint64 location) = 0;
    // A response header, its name lower-cased (only for handles that forward headers).
    virtual void writeHeader(const QString& name, const QString& value) {
        Q_UNUSED(name);
        Q_UNUSED(value);
    }

    // Bytes of a whole-file answer passed over up to the handle's offset: received, not written.
    virtual void noteBytesSkipped(qint64 bytes) { Q_UNUSED(bytes); }
    // The handle's ranged request was answered with the whole file (the server ignores ranges).
    virtual void serverIgnoredRange(CurlEasy& handle) { Q_UNUSED(handle); }
    // The transfer holds a block back for its receive limit: it waits for the limit, not for the
    // server. Noted at least once a second while it waits.
    virtual void noteHeldByLimit() {}
    // Asked at every progress callback, also while nothing arrives: false ends the transfer there
    // (as aborted by a callback).
    virtual bool transferGoesOn() { return true; }
    // Asked at the first block of an answer's body, of a handle that may hold its answer
    // (CurlEasy::setMayHoldAnswer): true pauses the transfer there, for a download to go on with.
    virtual bool holdsAnswer() { return false; }

    virtual ~CurlEasyDelegate() = default;
};

} // namespace plovik
