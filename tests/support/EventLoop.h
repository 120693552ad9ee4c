#pragma once

#include <chrono>
#include <functional>

namespace plovik::test {

// Spins the main event loop until done() holds or the time-out passes; true when done() held.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Spins the main event loop for the given time.
void spinFor(std::chrono::milliseconds duration);

} // namespace plovik::test
