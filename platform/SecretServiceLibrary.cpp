/*
 * Opens libsecret at run time and fills a table of function pointers from it, one per name in the
 * header's macro list. load() hands out the finished table, or null with the text of what failed.
 */
#include "SecretServiceLibrary.h"

#include "platform/Keychain.h"

#include <dlfcn.h>
#include <optional>

namespace plovik {

namespace {

constexpr const char* kLibraryName = "libsecret-1.so.0";

struct Loaded {
    std::optional<SecretServiceLibrary> library;
    QString failure;
};

Loaded loadLibrary() {
    Loaded loaded;
    void* handle = ::dlopen(kLibraryName, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        loaded.failure = QStringLiteral("The keyring library cannot be loaded: %1")
                             .arg(QString::fromLocal8Bit(::dlerror()));
        return loaded;
    }
    SecretServiceLibrary library;
    const char* missing = nullptr;
#define PLOVIK_SECRET_SERVICE_RESOLVE(name)                                                                  \
    library.name##_ = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                           \
    if (!library.name##_ && !missing)                                                                        \
        missing = #name;
    // dlsym on this handle also searches the libraries that libsecret depends on, so the GLib
    // names resolve through it. Only the first name not found goes into the failure text.
    PLOVIK_SECRET_SERVICE_FUNCTIONS(PLOVIK_SECRET_SERVICE_RESOLVE)
#undef PLOVIK_SECRET_SERVICE_RESOLVE
    if (missing) {
        loaded.failure = QStringLiteral("The keyring library %1 has no %2")
                             .arg(QLatin1String(kLibraryName), QLatin1String(missing));
        return loaded;
    }
    loaded.library = library;
    return loaded;
}

} // namespace

const SecretServiceLibrary* SecretServiceLibrary::load(Error* error) {
    // Runs once for the process, with other threads waiting for it. A failure is kept too: later
    // calls report it again without another attempt.
    static const Loaded loaded = loadLibrary();
    if (!loaded.library) {
        setError(error, Error(KeychainError::domain(), KeychainError::Unavailable, loaded.failure));
        return nullptr;
    }
    return &*loaded.library;
}

} // namespace plovik
