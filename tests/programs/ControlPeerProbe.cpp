// A program of the same user that is not Corvane but speaks the control socket's framing. It
// connects to the socket named by its first argument, sends the command its second argument holds
// (a snapshot command without one) and prints the reply (exit 0), or prints why none came (exit
// 1). Tests run it, also under another program's file name, to show what the server lets it send.

#include "domain/core/WireError.hpp"
#include "networking/control/RuntimeControlServer.hpp"
#include "networking/socket/LocalSocket.hpp"
#include "networking/socket/SocketFraming.hpp"

#include <chrono>
#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    using namespace corvane;
    using namespace std::chrono_literals;
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: control-peer-probe SOCKET [COMMAND]\n";
        return 2;
    }
    const char* command = argc == 3 ? argv[2] : R"({"snapshot":{}})";
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const auto connection =
            connectLocalSocket(SocketFraming::address(argv[1]), std::chrono::steady_clock::now() + 2s);
        SocketFraming::writeFrame(command, connection, RuntimeControlServer::maximumBytes);
        std::cout << SocketFraming::readFrame(connection, RuntimeControlServer::maximumBytes,
                                              std::chrono::steady_clock::now() + 5s);
        return 0;
    } catch (const WireError& error) {
        std::cout << error.what();
        return 1;
    }
}
