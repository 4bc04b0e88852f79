#pragma once

#include "domain/worker/WorkerCommand.hpp"

namespace corvane {

// What a peer of the control socket may be sent or may send, as the server judges each client and
// the client judges the server.
enum class ControlAccess {
    // Nothing: another user, another program, or a peer that cannot be read.
    none,
    // Only the request to bring the dashboard forward (showDashboard), and no state in its answer:
    // another copy of Corvane run by this user, a program file of this one's name installed
    // elsewhere. Nothing tells such a file from any other program of the user's given that name,
    // so it is trusted with nothing that a stranger could misuse.
    dashboard,
    // Every command: this very program file run by this user. Only another run of Corvane may
    // send them, since a command can make an agent run text whose prompts Corvane then approves.
    commands,
};

// The control socket's peer check: this process's effective user running this program file gets
// every command, the same user running another file of its name the dashboard request alone. Never
// throws; none when anything cannot be read.
ControlAccess controlPeerAccess(int descriptor) noexcept;

// Whether a peer of that access may exchange the command.
bool admits(ControlAccess access, const WorkerCommand& command) noexcept;

} // namespace corvane
