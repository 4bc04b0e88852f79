#pragma once

#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/CodexProgram.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace corvane {

// The codex executables that users' selections name, found by the connection setup on the
// blocking executor: finding one looks at files, which no strand's thread does. The setup as the
// system has it (PATH and the home folder) is read here and nowhere else in the backend.
class CodexExecutables {
public:
    explicit CodexExecutables(boost::asio::any_io_executor blocking);

    // The program the selection names within the program a run of steps began with: that one
    // itself for its own selection, otherwise the selection resolved in its setup; with none
    // given, resolved in the setup as the system has it now.
    boost::asio::awaitable<CodexProgram> program(std::string selection,
                                                 std::optional<CodexProgram> within = std::nullopt) const;
    // The path program() resolves to, with its canonical form. Throws CodexConnectionIssue.
    boost::asio::awaitable<FoundExecutable> found(std::string selection,
                                                  std::optional<CodexProgram> within = std::nullopt) const;

private:
    boost::asio::any_io_executor blocking_;
};

} // namespace corvane
