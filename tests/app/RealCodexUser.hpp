#pragma once

// A user of the built application with the real Codex CLI that the set-up installed, signed in to
// a ChatGPT account whose backend is a stand-in on 127.0.0.1, and resuming on. The CLI's
// app-server daemon is looked after (not started) from the start: whoever starts it, it is stopped
// at the end. Without the real CLI the test is skipped; a fixture that derives from this one checks
// IsSkipped() after SetUp().

#include "tests/app/CorvaneUser.hpp"
#include "tests/support/CodexBackendStandIn.hpp"
#include "tests/support/CodexDaemon.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/RealAgent.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace corvane::testing {

class RealCodexUser : public ::testing::Test {
protected:
    void SetUp() override {
        codex_ = realAgent("codex");
        if (!codex_.unavailable.empty())
            GTEST_SKIP() << codex_.unavailable;
        backend_.signIn(codexHome_);
        daemon_ = std::make_unique<CodexDaemon>(codex_.program, codexEnvironment());
    }

    void TearDown() override {
        daemon_.reset();
        EXPECT_THAT(orphans_.leftBehind(), ::testing::IsEmpty());
    }

    // The environment of the user's own codex processes.
    std::map<std::string, std::string> codexEnvironment() const {
        std::map<std::string, std::string> environment = backend_.environment(codexHome_);
        environment["HOME"] = (user_.folder / "home").string();
        environment["PATH"] = "/usr/bin:/bin";
        environment["TERM"] = "xterm-256color";
        return environment;
    }

    OrphanCatcher orphans_; // first: it must adopt from the first program on
    CorvaneUser user_{R"({"codexContinuationEnabled":true})"};
    CodexBackendStandIn backend_;
    RealAgent codex_;
    const std::filesystem::path codexHome_ = user_.folder / "home" / ".codex";
    std::unique_ptr<CodexDaemon> daemon_;
};

} // namespace corvane::testing
