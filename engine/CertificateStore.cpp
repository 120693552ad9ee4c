#include "engine/CertificateStore.h"

#include <QFile>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace plovik {

namespace {

std::mutex storesMutex;

// Never freed, nor is the map: connections of any thread may hold a store until the process ends,
// and a store stays reachable from here until then.
std::map<QString, X509_STORE*>& stores() {
    static auto* known = new std::map<QString, X509_STORE*>();
    return *known;
}

const char* defaultPath(CURL* handle, CURLINFO info) {
    char* path = nullptr;
    return curl_easy_getinfo(handle, info, &path) == CURLE_OK ? path : nullptr;
}

X509_STORE* readStore(CURL* handle, const CertificateAuthorities& trusted) {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    const bool libcurlsOwn = trusted.file.isEmpty() && trusted.directory.isEmpty();
    const QByteArray file =
        libcurlsOwn ? QByteArray(defaultPath(handle, CURLINFO_CAINFO)) : QFile::encodeName(trusted.file);
    const QByteArray folder =
        libcurlsOwn ? QByteArray(defaultPath(handle, CURLINFO_CAPATH)) : QFile::encodeName(trusted.directory);
    // Either may be missing (as for libcurl), not both; one given that cannot be read fails.
    bool loaded = false;
    bool failed = false;
    if (!file.isEmpty() && (!libcurlsOwn || QFile::exists(QFile::decodeName(file)))) {
        const bool read = X509_STORE_load_file(store, file.constData()) == 1;
        loaded = loaded || read;
        failed = failed || !read;
    }
    if (!folder.isEmpty() && (!libcurlsOwn || QFile::exists(QFile::decodeName(folder)))) {
        const bool read = X509_STORE_load_path(store, folder.constData()) == 1;
        loaded = loaded || read;
        failed = failed || !read;
    }
    if (!loaded || failed) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

X509_STORE* sharedStore(CURL* handle, const CertificateAuthorities& trusted) {
    const QString key = trusted.file + QLatin1Char('\n') + trusted.directory;
    std::lock_guard lock(storesMutex);
    const auto known = stores().find(key);
    if (known != stores().end())
        return known->second;
    X509_STORE* store = readStore(handle, trusted);
    stores().emplace(key, store); // a bundle that cannot be read is not tried again either
    return store;
}

CURLcode useStore(CURL*, void* context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

} // namespace

bool CertificateStore::applyTo(CURL* handle, const CertificateAuthorities& trusted) {
    X509_STORE* store = sharedStore(handle, trusted);
    if (!store)
        return false;
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &useStore);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, store);
    return true;
}

} // namespace plovik
