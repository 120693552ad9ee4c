#pragma once

namespace plovik {

class Plovik2AppDelegate;
struct LaunchRequest;

// Hands each argument of a `plovik ARG...` run to the delegate's entry point for it, in order.
class LaunchRouter {
public:
    static void route(const LaunchRequest& request, Plovik2AppDelegate& delegate);
};

} // namespace plovik
