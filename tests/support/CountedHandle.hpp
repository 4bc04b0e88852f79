#pragma once

#include <memory>

namespace corvane::testing {

// A handle of the interface `Handle` that a fake hands out, counted while it lives, so that a test
// can tell how many its subject still holds.
template <class Handle>
class CountedHandle final : public Handle {
public:
    explicit CountedHandle(std::shared_ptr<int> count)
        : count_(std::move(count)) {
        ++*count_;
    }
    ~CountedHandle() override { --*count_; }
    CountedHandle(const CountedHandle&) = delete;
    CountedHandle& operator=(const CountedHandle&) = delete;

private:
    std::shared_ptr<int> count_;
};

} // namespace corvane::testing
