#pragma once

#include "common/Log.h"
#include "platform/SleepInhibitor.h"

namespace plovik::PowerAssertionModule {

// What plovik-power.so offers the program that loads it: one function, found by this name, that
// makes the D-Bus sleep inhibitor. The inhibitor's log messages go to the program's log through
// write, at the levels the program keeps.
using Write = decltype(&log::write);
using Create = SleepInhibitor* (*)(Write write, int levels);
inline constexpr const char* kCreateFunction = "plovik_create_sleep_inhibitor";
inline constexpr const char* kFileName = "plovik-power.so";

} // namespace plovik::PowerAssertionModule
