/*
 * Answers the build number from the text set at run time or, failing that, from the build macro,
 * and reads such text as an integer. One mutex guards the set text.
 */
#include "BundleVersion.h"

#include <limits>
#include <mutex>

namespace plovik {

namespace {

std::mutex versionMutex;
std::optional<QString> currentVersion;

#define PLOVIK_STRINGIFY_VALUE(x) #x
// The extra level expands PLOVIK_BUILD_NUMBER before it is quoted; quoting directly would give the
// macro's name.
#define PLOVIK_STRINGIFY(x) PLOVIK_STRINGIFY_VALUE(x)

std::optional<QString> compiledVersion() {
#ifdef PLOVIK_BUILD_NUMBER
    return QStringLiteral(PLOVIK_STRINGIFY(PLOVIK_BUILD_NUMBER));
#else
    return std::nullopt;
#endif
}

} // namespace

void BundleVersion::setCurrent(const QString& version) {
    std::lock_guard lock(versionMutex);
    currentVersion = version;
}

std::optional<QString> BundleVersion::current() {
    std::lock_guard lock(versionMutex);
    return currentVersion ? currentVersion : compiledVersion();
}

qint32 BundleVersion::intValue(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qint64 limit =
        negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
    qint64 value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Clamping at each digit keeps the next product within 64 bits, however long the text.
        // "-2147483649" stops at 2147483648 and is negated to the 32-bit minimum.
        value = std::min<qint64>(value * 10 + (text[i].unicode() - u'0'), limit);
        ++i;
    }
    return qint32(negative ? -value : value);
}

} // namespace plovik
