#pragma once

namespace plovik {

// What the browser engine needs before the QApplication exists: a shared OpenGL context, its
// sandbox turned off only when running as root (where it cannot start), and software rendering on
// the offscreen platform. Call once, first thing in main().
class BrowserEngineSetup {
public:
    static void prepare();
    // Whether prepare() turned the sandbox off (logged as a warning when the browser first starts).
    static bool sandboxDisabled();
};

} // namespace plovik
