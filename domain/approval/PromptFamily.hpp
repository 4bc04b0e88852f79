#pragma once

#include "domain/core/EnumText.hpp"

namespace corvane {

// What a prompt asks. Only the first five kinds may ever be approved without the user.
enum class PromptFamily {
    command,
    edit,
    write,
    fetch,
    tool,
    planExit,
    folderTrust,
    mcpServers,
    question,
    unrecognized
};
BOOST_DESCRIBE_ENUM(PromptFamily, command, edit, write, fetch, tool, planExit, folderTrust, mcpServers,
                    question, unrecognized)

constexpr bool isAutoApprovable(PromptFamily family) {
    switch (family) {
    case PromptFamily::command:
    case PromptFamily::edit:
    case PromptFamily::write:
    case PromptFamily::fetch:
    case PromptFamily::tool:
        return true;
    default:
        return false;
    }
}

} // namespace corvane
