#pragma once

#include "platform/files/FileDescriptor.hpp"

namespace corvane {

// A descriptor that someone else owns (standard input or output), lent to the file helpers for a
// while: it is handed back, never closed, however the use ends.
class BorrowedDescriptor {
public:
    explicit BorrowedDescriptor(int descriptor) noexcept
        : file_(descriptor) {}
    ~BorrowedDescriptor() { static_cast<void>(file_.release()); }
    BorrowedDescriptor(const BorrowedDescriptor&) = delete;
    BorrowedDescriptor& operator=(const BorrowedDescriptor&) = delete;

    const platform::FileDescriptor& file() const noexcept { return file_; }

private:
    platform::FileDescriptor file_;
};

} // namespace corvane
