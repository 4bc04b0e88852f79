#include "hook/HookMain.hpp"

#include <algorithm>
#include <csignal>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Everything after the program's name (a program started without even a name has none).
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    return corvane::hook::hookMain(arguments);
}
