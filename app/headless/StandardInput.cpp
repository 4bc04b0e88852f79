#include "app/headless/StandardInput.hpp"

#include "app/headless/BorrowedDescriptor.hpp"
#include "app/headless/HeadlessUsage.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/DescriptorIO.hpp"

namespace corvane {

std::string StandardInput::read(int descriptor) {
    const BorrowedDescriptor input(descriptor);
    // One byte past the limit tells too much input from exactly enough.
    std::string bytes = platform::readAtMost(input.file(), maximumSize + 1, "standard input");
    if (bytes.size() > maximumSize)
        throw Refusal::invalid(std::string(HeadlessUsage::inputTooLarge));
    return bytes;
}

} // namespace corvane
