#pragma once

namespace corvane {

// Raises a flag for the life of a scope: sets it on construction and clears it on every way out,
// an exception or a coroutine's early return included.
class RaisedFlag {
public:
    explicit RaisedFlag(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;
    ~RaisedFlag() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace corvane
