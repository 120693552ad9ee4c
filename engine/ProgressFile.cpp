#include "engine/ProgressFile.h"

#include "common/ErrorDomains.h"
#include "engine/RemoteFile.h"

namespace plovik {

QByteArray ProgressFile::encode() const {
    return {};
}

bool ProgressFile::decode(const QByteArray&, ProgressFile&, Error* error) {
    setError(error, Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable,
                          QStringLiteral("Progress file could not be read.")));
    return false;
}

} // namespace plovik
