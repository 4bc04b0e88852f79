#include "hook/HookMain.hpp"

#include "hook/ClaudeHook.hpp"
#include "hook/CursorHook.hpp"
#include "hook/HookProcess.hpp"
#include "hook/SelfTest.hpp"

namespace corvane::hook {

int hookMain(Arguments arguments) noexcept {
    try {
        const CorvaneLocation corvane = corvaneLocation();
        switch (hookMode(arguments)) {
        case HookMode::silent:
            return 0;
        case HookMode::selfTest:
            return runSelfTest(corvane.hookSocket) ? 0 : 1;
        case HookMode::cursorHook:
            runCursorHook(corvane);
            return 0;
        case HookMode::claudeHook:
            runClaudeHook(arguments, corvane);
            return 0;
        }
    } catch (...) {
        // Running out of memory is the only failure left to get here; like every other failure
        // it ends the run silently, so the agent shows its own prompt.
    }
    return 0;
}

} // namespace corvane::hook
