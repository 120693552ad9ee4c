#pragma once

// The log calls every part of Plovik makes. Five levels; each message carries its source
// file, function and line. Where messages go is configured once at launch (PKLogging);
// until then errors and warnings go to standard error.
//
//   PKLogInfo("Readying {} with {} connections", url, connections);
//
// Arguments are formatted with fmt. Every message is masked before it reaches a sink: the
// password of each address in it, whatever argument or text it came from, is written as "****"
// ("ftp://user:****@host/file"), so URLs, pasted texts and messages of libraries can be logged as
// they are.

#include <QString>
#include <QUrl>
#include <fmt/format.h>
#include <string>
#include <string_view>

namespace plovik::log {

enum class Level : int { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };
inline constexpr int AllLevels = 31;

// Delivers one message to the installed sink.
void write(Level level, const char* file, const char* function, int line, std::string text);

// Where messages go. PKLogging installs the configured loggers here at launch; the default
// sink writes errors and warnings to standard error. The sink must be thread-safe. levels (a
// mask of Level values) are those the sink keeps: messages at other levels are not even
// formatted. The default sink keeps errors and warnings whatever levels says.
using Sink = void (*)(Level level, const char* file, const char* function, int line, std::string&& text);
void installSink(Sink sink, int levels = AllLevels);
Sink defaultSink();
// Whether the installed sink keeps messages at level.
bool isEnabled(Level level);

// The URL as text with its password, if any, replaced by "****".
QString maskedURL(const QUrl& url);
// The same for a URL given as text; text that is not a URL is returned unchanged.
QString maskedURLString(const QString& text);
// text with the password of every "scheme://user:password@host" in it replaced by "****". It
// reads addresses as leniently as typed ones are read: the user part runs to the last "@" before
// the first "/" (or line break, tab, quote or angle bracket), so a password with an "@", ":" or a
// space is masked whole. Text after "://" that only looks like a user part may be masked too.
std::string maskedText(std::string text);

} // namespace plovik::log

template <> struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
    template <typename Context> auto format(const QString& text, Context& context) const {
        const QByteArray utf8 = text.toUtf8();
        return fmt::formatter<std::string_view>::format(std::string_view(utf8.constData(), utf8.size()),
                                                        context);
    }
};

template <> struct fmt::formatter<QUrl> : fmt::formatter<QString> {
    template <typename Context> auto format(const QUrl& url, Context& context) const {
        return fmt::formatter<QString>::format(plovik::log::maskedURL(url), context);
    }
};

#define PK_LOG_AT(level, ...)                                                                                \
    (::plovik::log::isEnabled(level)                                                                         \
         ? ::plovik::log::write(level, __FILE__, __func__, __LINE__, ::fmt::format(__VA_ARGS__))             \
         : void())
#define PKLogError(...) PK_LOG_AT(::plovik::log::Level::Error, __VA_ARGS__)
#define PKLogWarn(...) PK_LOG_AT(::plovik::log::Level::Warning, __VA_ARGS__)
#define PKLogInfo(...) PK_LOG_AT(::plovik::log::Level::Info, __VA_ARGS__)
#define PKLogDebug(...) PK_LOG_AT(::plovik::log::Level::Debug, __VA_ARGS__)
#define PKLogVerbose(...) PK_LOG_AT(::plovik::log::Level::Verbose, __VA_ARGS__)
