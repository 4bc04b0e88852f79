#include "networking/codex/CodexAnswerReader.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/process/ChildProcessError.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <utility>

namespace corvane {

CodexAnswerReader::CodexAnswerReader(asio::posix::stream_descriptor& output)
    : output_(output)
    , lines_(output, bufferLimit, platform::LineReader::Unterminated::discarded) {}

asio::awaitable<CodexAnswer> CodexAnswerReader::answer(std::int64_t id) {
    for (;;) {
        std::optional<std::string> line;
        try {
            line = co_await lines_.next();
        } catch (const platform::ChildProcessError&) {
            throw DataFault(DataFault::tooLarge);
        } catch (const boost::system::system_error& error) {
            // A cancelled read stays a cancellation; any other failure ends the connection, and
            // so does closing the output, which aborts a read in progress as well.
            if (error.code() == asio::error::operation_aborted && output_.is_open())
                throw;
            line.reset();
        }
        if (!line)
            throw Refusal::unavailable("Codex connection closed");
        if (std::optional<CodexAnswer> answer = CodexAnswer::from(*line, id))
            co_return std::move(*answer);
    }
}

} // namespace corvane
