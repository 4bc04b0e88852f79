#include <csignal>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first.starts_with("--worker") || first.starts_with("--cursor")) {
        std::fputs("The headless client is not available in this build.\n", stderr);
        return 1;
    }
    std::fputs("Corvane: the application runtime is not available in this build yet.\n", stdout);
    return 0;
}
