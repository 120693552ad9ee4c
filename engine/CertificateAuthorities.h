#pragma once

#include <QString>
#include <functional>

namespace plovik {

// Where TLS looks for the certificate authorities it trusts, chosen as curl chooses them: a file
// given by the program (plovik-cli's --cacert) alone; otherwise CURL_CA_BUNDLE alone; otherwise
// the folder of SSL_CERT_DIR and the file of SSL_CERT_FILE, either or both. Empty fields leave
// libcurl's own store.
struct CertificateAuthorities {
    QString file;
    QString directory;

    // environment answers a variable's value, empty when it is not set.
    static CertificateAuthorities choose(const QString& givenFile,
                                         const std::function<QString(const char* variable)>& environment);
    // The same with the process's environment.
    static CertificateAuthorities choose(const QString& givenFile);
};

} // namespace plovik
