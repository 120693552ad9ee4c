#pragma once

#include "common/Error.h"

#include <QString>
#include <cstring>

namespace plovik {

// A failed file operation as an error of the POSIX domain: what was tried, then the system's
// words for the code ("The data file could not be opened: Permission denied").
inline Error errnoError(int code, const QString& what) {
    return Error::posix(code,
                        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code))));
}

} // namespace plovik
