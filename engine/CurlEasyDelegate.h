#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace plovik {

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

    virtual ~CurlEasyDelegate() = default;
};

} // namespace plovik
