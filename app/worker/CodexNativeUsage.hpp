#pragma once

#include "engine/native/NativeUsageReader.hpp"

#include <memory>

namespace corvane {

class CodexExecutionBackend;

// The Codex command-line adapter's usage reader: the Codex backend's reading of the account's
// included usage. The backend is held for as long as the reader.
class CodexNativeUsage final : public NativeUsageReader {
public:
    explicit CodexNativeUsage(std::shared_ptr<CodexExecutionBackend> codex)
        : codex_(std::move(codex)) {}

    boost::asio::awaitable<WorkAllowance> includedUsage(AccountContext account) override;

private:
    std::shared_ptr<CodexExecutionBackend> codex_;
};

} // namespace corvane
