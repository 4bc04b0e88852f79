// The hook tool's standard input, read as the tool reads it and then taken as Claude Code's
// permission request and as a Cursor hook event; the requests built from them must survive the
// trip over the hook socket unchanged, and nothing over the input bound may be accepted.
#include "domain/core/Error.hpp"
#include "domain/hook/CursorHookEvent.hpp"
#include "domain/hook/HookPayload.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "hook/CursorHook.hpp"
#include "hook/HookProcess.hpp"
#include "platform/RandomIdSource.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace corvane {
namespace {

std::optional<std::string> readAsStandardInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* input = ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    fuzz::require(input != nullptr, "the input can be read as a stream");
    auto bytes = hook::readStandardInput(input);
    std::fclose(input);
    return bytes;
}

void requireRoundTrip(const HookRequest& request) {
    fuzz::require(json::decodeText<HookRequest>(json::encodeText(request)) == request,
                  "a request reaches the application unchanged");
}

void asClaudeCode(const std::string& input) {
    try {
        HookPayload payload = HookPayload::parse(input);
        fuzz::require(input.size() <= HookPayload::maximumBytes, "no input over 1 MiB is read");
        requireRoundTrip(HookRequest(platform::randomUuid(), Agent::claudeCode, std::move(payload), {}, 118));
    } catch (const Error&) {
    }
}

void asCursor(const std::string& input) {
    CursorHookEvent event;
    try {
        event = json::decodeText<CursorHookEvent>(input);
    } catch (const Error&) {
        return;
    }
    (void)event.supportedPermissionInput();
    (void)event.output(true);
    requireRoundTrip(hook::cursorHookRequest(event.forwarded(), {}));
}

} // namespace
} // namespace corvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const auto input = readAsStandardInput(data, size);
    if (!input) {
        fuzz::require(size > HookPayload::maximumBytes, "only input over 1 MiB is refused whole");
        return 0;
    }
    fuzz::require(input->size() == size, "the whole input is read");
    asClaudeCode(*input);
    asCursor(*input);
    return 0;
}
