#pragma once

#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace corvane {

// The codex executables that users' selections name, found by the connection setup on the
// blocking executor: finding one looks at files, which no strand's thread does.
class CodexExecutables {
public:
    explicit CodexExecutables(boost::asio::any_io_executor blocking);

    // The path the selection resolves to, or why none does.
    boost::asio::awaitable<std::variant<std::string, CodexConnectionIssue>>
    resolve(std::string selection) const;
    // The path the selection resolves to. Throws CodexConnectionIssue.
    boost::asio::awaitable<std::string> executable(std::string selection) const;
    // The path the selection resolves to, with its canonical form. Throws CodexConnectionIssue.
    boost::asio::awaitable<FoundExecutable> found(std::string selection) const;

private:
    // What `look` finds for the selection in the setup as the system has it now (PATH and the
    // home folder, read here and nowhere else in the backend), on the blocking executor.
    template <class Look>
    boost::asio::awaitable<std::invoke_result_t<Look, const CodexConnectionSetup&, std::string_view>>
    lookUp(std::string selection, Look look) const;

    boost::asio::any_io_executor blocking_;
};

} // namespace corvane
