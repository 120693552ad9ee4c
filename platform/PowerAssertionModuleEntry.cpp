// The entry of plovik-power.so (see PowerAssertionModule.h).

#include "common/Log.h"
#include "platform/PowerAssertion.h"
#include "platform/PowerAssertionModule.h"

namespace {

plovik::PowerAssertionModule::Write programWrite = nullptr;

void writeToProgram(plovik::log::Level level, const char* file, const char* function, int line,
                    std::string&& text) {
    programWrite(level, file, function, line, std::move(text));
}

} // namespace

// C linkage keeps the symbol name unmangled, equal to kCreateFunction.
extern "C" __attribute__((visibility("default"))) plovik::SleepInhibitor*
plovik_create_sleep_inhibitor(plovik::PowerAssertionModule::Write write, int levels) {
    // Ties the exported signature to the Create type, so changing one alone stops the build.
    static_assert(
        std::is_same_v<decltype(&plovik_create_sleep_inhibitor), plovik::PowerAssertionModule::Create>);
    // Set before the sink is installed, as writeToProgram calls through this pointer without a
    // null check.
    programWrite = write;
    plovik::log::installSink(&writeToProgram, levels);
    return new plovik::PowerAssertion();
}
