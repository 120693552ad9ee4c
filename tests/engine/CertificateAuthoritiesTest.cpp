/*
 * Checks which certificate file and folder are chosen from a given path and the environment. The
 * variables are served from a map through a callback, so the process's own environment plays no
 * part.
 */
#include "engine/CertificateAuthorities.h"

#include <QMap>
#include <gtest/gtest.h>

namespace plovik {
namespace {

TEST(CertificateAuthorities, ChosenAsCurlChoosesThem) {
    struct Case {
        const char* label;
        QString given;
        QMap<QString, QString> environment;
        QString file;
        QString directory;
    };
    // A given file or CURL_CA_BUNDLE also leaves the directory empty, even with SSL_CERT_DIR set.
    // Only the two SSL_ variables combine.
    const QList<Case> cases{
        {"nothing set: the library's own store", {}, {}, {}, {}},
        {"SSL_CERT_DIR alone", {}, {{"SSL_CERT_DIR", "/certs"}}, {}, "/certs"},
        {"SSL_CERT_FILE alone", {}, {{"SSL_CERT_FILE", "/ca.pem"}}, "/ca.pem", {}},
        {"both SSL_ variables",
         {},
         {{"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}},
         "/ca.pem",
         "/certs"},
        {"CURL_CA_BUNDLE alone wins",
         {},
         {{"CURL_CA_BUNDLE", "/bundle.pem"}, {"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}},
         "/bundle.pem",
         {}},
        {"a given file wins over all",
         "/given.pem",
         {{"CURL_CA_BUNDLE", "/bundle.pem"}, {"SSL_CERT_DIR", "/certs"}},
         "/given.pem",
         {}},
    };
    for (const Case& c : cases) {
        const CertificateAuthorities chosen =
            CertificateAuthorities::choose(c.given, [&](const char* variable) {
                // A variable missing from the map comes back as an empty string, so the choice
                // sees unset and empty as the same.
                return c.environment.value(QString::fromLatin1(variable));
            });
        EXPECT_EQ(chosen.file, c.file) << c.label;
        EXPECT_EQ(chosen.directory, c.directory) << c.label;
    }
}

} // namespace
} // namespace plovik
