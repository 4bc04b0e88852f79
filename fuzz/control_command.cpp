// The control socket as the application reads it (a command) and as the headless client reads it
// (a reply). What decodes must encode to text that decodes to the same value.
#include "domain/worker/ControlReply.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    fuzz::decodeAndRoundTrip<WorkerCommand>(body);
    fuzz::decodeAndRoundTrip<ControlReply>(body);
    return 0;
}
