#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/NativeCLIStream.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane {

// Reads the output streams of native runs as they grow: for the current run of each session it
// keeps how far "stdout.jsonl" was read, the unfinished last line and the facts folded so far, and
// each read folds only the bytes appended since. A stream of any length is read this way, with the
// line grammar and checks of NativeCLIStream; no line may be longer than
// NativeCLIStream::maximumBytes. A file that was replaced or became shorter is read again from
// its start.
class NativeRunOutput {
public:
    explicit NativeRunOutput(AgentProduct product)
        : product_(product) {}

    // The stream of the session's run as far as it is written now. The file is opened without
    // following a link and must be a regular file of the current user. Throws SystemFileError
    // (fileReadUnknown) when it cannot be opened or read, DataFault (invalid) for a file of
    // another kind or owner and for a stream that NativeCLIStream refuses; a refused stream keeps
    // failing until its file changes.
    NativeCLIStream read(const NativeSessionReference& session, const Uuid& runID,
                         const std::filesystem::path& file, const std::optional<std::string>& expected);

private:
    struct Progress {
        Uuid runID;
        dev_t device = 0;
        ino_t inode = 0;
        off_t offset = 0;       // bytes folded or kept in `unfinished`
        std::string unfinished; // the bytes after the last line feed read
        NativeCLIStreamFold fold;
        bool refused = false;
    };

    AgentProduct product_;
    std::map<NativeSessionReference, Progress> progress_;
};

} // namespace corvane
