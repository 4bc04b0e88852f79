// The control socket as the application reads it (a command) and as the headless client reads it
// (a reply). What decodes must encode to text that decodes to the same value.
#include "domain/core/Error.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/ControlReply.hpp"
#include "domain/work/WorkerCommand.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {
namespace {

template <class Message>
void decodeAndRoundTrip(std::string_view body) {
    Message decoded;
    try {
        decoded = json::decodeText<Message>(body);
    } catch (const Error&) {
        return;
    }
    fuzz::require(json::decodeText<Message>(json::encodeText(decoded)) == decoded,
                  "a decoded message encodes to the same message");
}

} // namespace
} // namespace corvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    decodeAndRoundTrip<WorkerCommand>(body);
    decodeAndRoundTrip<ControlReply>(body);
    return 0;
}
