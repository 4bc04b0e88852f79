#pragma once

#include "engine/native/NativeSessionEvidence.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <memory>

namespace corvane {

class Clock;
class ExecutableFingerprintCache;

// What the Codex session logs of an account's home tell the Codex command-line adapter: whether
// the Codex turn that a native run started has stopped. It has no evidence about other writers.
// The logs are read, and the executable fingerprinted, on `blocking`.
class CodexSessionEvidence final : public NativeSessionEvidence {
public:
    // `fingerprints` are the ones the command-line adapters record.
    CodexSessionEvidence(boost::asio::any_io_executor blocking, std::shared_ptr<const Clock> clock,
                         std::shared_ptr<ExecutableFingerprintCache> fingerprints);

    // Always false.
    boost::asio::awaitable<bool> noInteractiveWriter(NativeSessionRecord session) override;
    // False without a conversation, or for a run of another build of the executable.
    boost::asio::awaitable<bool> stoppedAtSource(NativeSessionRecord session, NativeRunRecord run) override;

private:
    boost::asio::any_io_executor blocking_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<ExecutableFingerprintCache> fingerprints_;
};

} // namespace corvane
