#pragma once

#include <string>
#include <vector>

namespace corvane::testing {

// While it lives, this process adopts the orphans of its descendants (it is their "subreaper"),
// so that a process that a program leaves running after its own end stays a child of the test,
// where the test can see it, instead of escaping to the system.
class OrphanCatcher {
public:
    OrphanCatcher();
    // Ends and reaps what is left, and stops adopting.
    ~OrphanCatcher();
    OrphanCatcher(const OrphanCatcher&) = delete;
    OrphanCatcher& operator=(const OrphanCatcher&) = delete;

    // The command lines of this process's children that still run, each then killed and reaped;
    // ended children are reaped too. Ask once every program the test started has ended.
    std::vector<std::string> leftBehind() const;
};

} // namespace corvane::testing
