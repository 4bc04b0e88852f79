// The hook socket as the application reads it: a length prefix, then a body that decodes as a
// request, and the hook tool's side, a body that decodes as an acknowledgement or decision. What
// decodes must encode to text that decodes to the same value.
#include "domain/core/Error.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "networking/socket/SocketFraming.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() >= SocketFraming::prefixSize) {
        try {
            const std::uint32_t length = SocketFraming::bodyLength(input.substr(0, SocketFraming::prefixSize),
                                                                   hookframe::maximumBytes);
            fuzz::require(length > 0 && length <= hookframe::maximumBytes, "a frame length within the bound");
        } catch (const Error&) {
        }
    }
    fuzz::decodeAndRoundTrip<HookRequest>(input);
    fuzz::decodeAndRoundTrip<HookFrame>(input);
    return 0;
}
