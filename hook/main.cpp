#include <csignal>

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    // Until the hook tool is built every run gives no decision, which agents read as "ask the user".
    return 0;
}
