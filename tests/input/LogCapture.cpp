#include "LogCapture.h"

#include "common/Log.h"

#include <mutex>

namespace plovik::test {

namespace {

std::mutex capturedMutex;
std::vector<std::string> captured;

void captureSink(log::Level level, const char*, const char*, int, std::string&& text) {
    if (level != log::Level::Warning)
        return;
    std::lock_guard lock(capturedMutex);
    captured.push_back(std::move(text));
}

} // namespace

LogCapture::LogCapture() {
    std::lock_guard lock(capturedMutex);
    captured.clear();
    log::installSink(&captureSink);
}

LogCapture::~LogCapture() {
    log::installSink(log::defaultSink());
}

std::vector<std::string> LogCapture::warnings() const {
    std::lock_guard lock(capturedMutex);
    return captured;
}

} // namespace plovik::test
