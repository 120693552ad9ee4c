#include "Log.h"

#include <atomic>
#include <cstdio>

namespace plovik::log {

namespace {

// Where the part of an address that can hold its user and password ends in a text.
bool endsUserPart(char c) {
    switch (c) {
    case '/':
    case '\n':
    case '\r':
    case '\t':
    case '"':
    case '\'':
    case '<':
    case '>':
        return true;
    default:
        return false;
    }
}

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
    installedSink.load(std::memory_order_acquire)(level, file, function, line, maskedText(std::move(text)));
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

std::string maskedText(std::string text) {
    static constexpr std::string_view separator = "://";
    static constexpr std::string_view mask = "****";
    size_t found = text.find(separator);
    while (found != std::string::npos) {
        const size_t start = found + separator.size();
        size_t end = start;
        while (end < text.size() && !endsUserPart(text[end]))
            ++end;
        const size_t at = end > start ? text.rfind('@', end - 1) : std::string::npos;
        size_t next = start;
        if (at != std::string::npos && at >= start) {
            const size_t colon = text.find(':', start);
            if (colon < at && at - colon > 1) {
                text.replace(colon + 1, at - colon - 1, mask);
                next = colon + 1 + mask.size() + 1;
            }
        }
        found = text.find(separator, next);
    }
    return text;
}

} // namespace plovik::log
