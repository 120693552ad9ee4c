/*
 * Takes the first source that names something, reading variables through a callback so that the
 * order of choice does not depend on the real environment.
 */
#include "engine/CertificateAuthorities.h"

#include <QtGlobal>

namespace plovik {

CertificateAuthorities
CertificateAuthorities::choose(const QString& givenFile,
                               const std::function<QString(const char*)>& environment) {
    if (!givenFile.isEmpty())
        return {givenFile, {}};
    // A variable set to an empty string counts as unset, so the choice moves on.
    const QString bundle = environment("CURL_CA_BUNDLE");
    if (!bundle.isEmpty())
        return {bundle, {}};
    return {environment("SSL_CERT_FILE"), environment("SSL_CERT_DIR")};
}

CertificateAuthorities CertificateAuthorities::choose(const QString& givenFile) {
    return choose(givenFile, [](const char* variable) { return qEnvironmentVariable(variable); });
}

} // namespace plovik
