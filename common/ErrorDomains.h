#pragma once

#include <QString>

namespace plovik::ErrorDomain {

// Preparation, bundle and write failures of a download (codes 0 to 7 and 9).
inline QString remoteFile() {
    return QStringLiteral("com.orrinlab.Plovik.RemoteFile");
}
// The transfer library's result code.
inline QString curlEasy() {
    return QStringLiteral("com.orrinlab.Plovik.CurlEasyError");
}
// An HTTP status of 400 or more.
inline QString curlHttp() {
    return QStringLiteral("com.orrinlab.Plovik.CurlHttpError");
}
// Window-level and list errors, stalls, missing records, duplicates, unknown schemes.
inline QString plovik() {
    return QStringLiteral("com.orrinlab.plovik.error");
}
// errno values from file operations.
inline QString posix() {
    return QStringLiteral("NSPOSIXErrorDomain");
}

} // namespace plovik::ErrorDomain

namespace plovik::PlovikErrorCode {
inline constexpr qint64 General = 0;
inline constexpr qint64 StalledDownload = 100;
inline constexpr qint64 NoRecord = 998;
inline constexpr qint64 UnknownURLSchemeOrAPIFormat = 1032;
inline constexpr qint64 DuplicateEntry = 9000;
} // namespace plovik::PlovikErrorCode
