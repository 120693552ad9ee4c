// One typed line: every component, the rebuilt text and its QUrl.
#include "common/Log.h"
#include "input/PKStringURL.h"
#include "input/URISyntax.h"

#include <cstdint>
#include <cstdlib>

namespace {
void dropLog(plovik::log::Level, const char*, const char*, int, std::string&&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plovik::log::installSink(&dropLog);
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const plovik::PKStringURL url(line);
    (void)url.isSupported();
    for (const auto& component :
         {url.scheme(), url.authority(), url.otherHalfOfAuthority(), url.path(), url.query(), url.hostport(),
          url.userpass(), url.username(), url.password(), url.hostname(), url.port()}) {
        // An absent component is fine, but one that is present may not be longer than the typed
        // line.
        if (component && component->size() > line.size())
            std::abort();
    }
    // A line that yields no URL is a normal outcome. Text that is rebuilt must pass the URI syntax
    // check, and encoding its QUrl only exercises that path, as the result is dropped.
    if (const std::optional<QString> rebuilt = url.formattedURLString()) {
        if (!plovik::URISyntax::isValidURI(*rebuilt))
            std::abort();
        (void)url.formattedURL().toEncoded();
    }
    return 0;
}
