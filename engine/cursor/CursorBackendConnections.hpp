#pragma once

#include "engine/cursor/CursorAllowanceReader.hpp"
#include "engine/cursor/CursorCLITool.hpp"
#include "engine/cursor/CursorChatStore.hpp"
#include "engine/cursor/CursorDesktopApp.hpp"
#include "engine/cursor/CursorDesktopUsage.hpp"
#include "engine/cursor/CursorTerminal.hpp"

#include <memory>

namespace corvane {

// How the Cursor execution backend reaches the world outside its own folder. The runtime passes
// the desktop app and the terminal through its drivers; the agent tool and the chat stores it
// leaves out are the installation's, read on the thread pool (never on the backend's strand).
struct CursorBackendConnections {
    std::shared_ptr<CursorDesktopApp> desktop{};         // none: no desktop automation
    std::shared_ptr<CursorDesktopUsage> desktopUsage{};  // none: the desktop's usage is not read
    std::shared_ptr<CursorTerminal> terminal{};          // none: nothing reaches a terminal
    std::shared_ptr<CursorAllowanceReader> allowances{}; // none: the backend's own readings
    std::shared_ptr<CursorCLITool> cli{};                // none: the installation's agent tool
    std::shared_ptr<CursorChatStore> chats{};            // none: the installation's chat stores
};

} // namespace corvane
