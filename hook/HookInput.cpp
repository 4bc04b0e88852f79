#include "hook/HookInput.hpp"

#include "domain/hook/HookPayload.hpp"
#include "domain/json/JsonError.hpp"
#include "hook/HookProcess.hpp"

#include <cstdint>
#include <utility>

namespace corvane::hook {

void HookInput::markUnread(HookRequest& request) const {
    request.unreadable = unreadable;
    if (wholeBytes)
        request.inputBytes = static_cast<std::int64_t>(*wholeBytes);
}

HookInput readHookInput(std::FILE* input) {
    CutInput read = readStandardInputCuttingTexts(input);
    HookInput result{.document = std::nullopt, .unreadable = std::nullopt, .wholeBytes = read.wholeBytes};
    if (!read.bytes)
        return result;
    try {
        result.document = HookPayload::document(*read.bytes);
    } catch (const json::NestedTooDeeply&) {
        result.unreadable = "nested too deeply";
    } catch (const json::DecodingError&) {
        result.unreadable = "not JSON";
    }
    return result;
}

} // namespace corvane::hook
