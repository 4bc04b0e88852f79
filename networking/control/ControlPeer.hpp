#pragma once

namespace corvane {

// The control socket's peer check, applied by the server to each client and by the client to the
// server: the peer runs as this process's effective user and runs this very program file. Only
// another run of Corvane may send commands, since a command can make an agent run text whose
// prompts Corvane then approves. Never throws; false when anything cannot be read.
bool verifyControlPeer(int descriptor) noexcept;

} // namespace corvane
