#include "Log.h"

#include <atomic>
#include <cstdio>

namespace plovik::log {

namespace {

void standardErrorSink(Level level, const char* file, const char*, int line, std::string&& text) {
    if (level != Level::Error && level != Level::Warning)
        return;
    std::fprintf(stderr, "%s %s (%s:%d)\n", level == Level::Error ? "ERRO" : "WARN", text.c_str(), file,
                 line);
}

constexpr int standardErrorLevels = static_cast<int>(Level::Error) | static_cast<int>(Level::Warning);

std::atomic<Sink> installedSink{&standardErrorSink};
std::atomic<int> enabledLevels{standardErrorLevels};

} // namespace

void write(Level level, const char* file, const char* function, int line, std::string text) {
    installedSink.load(std::memory_order_acquire)(level, file, function, line, std::move(text));
}

void installSink(Sink sink, int levels) {
    if (!sink || sink == &standardErrorSink) {
        sink = &standardErrorSink;
        levels = standardErrorLevels;
    }
    enabledLevels.store(levels, std::memory_order_relaxed);
    installedSink.store(sink, std::memory_order_release);
}

bool isEnabled(Level level) {
    return (enabledLevels.load(std::memory_order_relaxed) & static_cast<int>(level)) != 0;
}

Sink defaultSink() {
    return &standardErrorSink;
}

QString maskedURL(const QUrl& url) {
    if (url.password().isEmpty())
        return url.toString();
    QUrl copy = url;
    copy.setPassword(QStringLiteral("****"));
    return copy.toString();
}

QString maskedURLString(const QString& text) {
    QUrl url(text);
    if (!url.isValid() || url.password().isEmpty())
        return text;
    return maskedURL(url);
}

} // namespace plovik::log
