/*
 * Adapts a CodexStateReader to the CodexProfileReader interface and gives out the factory that
 * builds such adapters. Every operation goes to the one reader the adapter holds, so state between
 * calls lives there.
 */
#include "engine/codex/CodexProfileReader.hpp"

#include "networking/codex/CodexStateReader.hpp"

#include <utility>

namespace corvane {
namespace {

// A CodexStateReader seen as a profile reader.
class StateReaderProfile final : public CodexProfileReader {
public:
    StateReaderProfile(const boost::asio::any_io_executor& executor, std::string executable,
                       std::filesystem::path home, std::shared_ptr<const Clock> clock)
        : clock_(std::move(clock))
        , reader_(executor, std::move(executable), std::move(home), *clock_) {}

    // The worker adds to the threads it is given, so it gets a copy of the reader's shared scan.
    boost::asio::awaitable<ContinuationScan> scan() override { co_return *co_await reader_.scan(); }
    // A plain function, not a coroutine: it hands back the reader's own awaitable, and the adapter
    // must outlive the await. scan() has to be a coroutine because it dereferences the result
    // first.
    boost::asio::awaitable<CodexThreadState> read(CodexConversationReference thread) override {
        return reader_.read(std::move(thread));
    }
    boost::asio::awaitable<bool> unload(CodexConversationReference thread) override {
        return reader_.unload(std::move(thread));
    }
    boost::asio::awaitable<WorkAllowance> allowance(Date now) override { return reader_.allowance(now); }
    boost::asio::awaitable<CodexAccountIdentity> accountIdentity() override {
        return reader_.accountIdentity();
    }
    boost::asio::awaitable<void> close() override { return reader_.close(); }
    boost::asio::awaitable<void> reconnect() override { return reader_.reconnect(); }

private:
    // Declared before reader_ because members are built in this order and destroyed in reverse:
    // the reader's constructor receives *clock_, so the pointer must be set by then and must not
    // be null.
    std::shared_ptr<const Clock> clock_; // the reader's, kept while it lives
    CodexStateReader reader_;
};

} // namespace

CodexProfileReaderFactory codexStateReaders(boost::asio::any_io_executor executor,
                                            std::shared_ptr<const Clock> clock) {
    // Each call builds a new reader, with no lookup of earlier ones; the readers share this
    // executor and clock.
    return [executor = std::move(executor), clock = std::move(clock)](const std::string& executable,
                                                                      const std::filesystem::path& home) {
        return std::make_shared<StateReaderProfile>(executor, executable, home, clock);
    };
}

} // namespace corvane
