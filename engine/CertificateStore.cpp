#include "engine/CertificateStore.h"

#include <QFile>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace plovik {

namespace {

std::mutex storesMutex;
// Never freed: connections of any thread may hold them until the process ends.
std::map<QString, X509_STORE*> stores;

const char* defaultPath(CURL* handle, CURLINFO info) {
    char* path = nullptr;
    return curl_easy_getinfo(handle, info, &path) == CURLE_OK ? path : nullptr;
}

X509_STORE* readStore(CURL* handle, const QString& caFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    bool loaded = false;
    if (!caFile.isEmpty()) {
        loaded = X509_STORE_load_file(store, QFile::encodeName(caFile).constData()) == 1;
    } else {
        const char* file = defaultPath(handle, CURLINFO_CAINFO);
        const char* folder = defaultPath(handle, CURLINFO_CAPATH);
        if (file && QFile::exists(QFile::decodeName(file)))
            loaded = X509_STORE_load_file(store, file) == 1;
        if (folder && QFile::exists(QFile::decodeName(folder)))
            loaded = X509_STORE_load_path(store, folder) == 1 || loaded;
    }
    if (!loaded) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

X509_STORE* sharedStore(CURL* handle, const QString& caFile) {
    std::lock_guard lock(storesMutex);
    const auto known = stores.find(caFile);
    if (known != stores.end())
        return known->second;
    X509_STORE* store = readStore(handle, caFile);
    stores.emplace(caFile, store); // a bundle that cannot be read is not tried again either
    return store;
}

CURLcode useStore(CURL*, void* context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

} // namespace

bool CertificateStore::applyTo(CURL* handle, const QString& caFile) {
    X509_STORE* store = sharedStore(handle, caFile);
    if (!store)
        return false;
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &useStore);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, store);
    return true;
}

} // namespace plovik
