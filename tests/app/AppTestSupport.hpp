#pragma once

#include "tests/support/Patience.hpp"

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>

// What the tests of the application's main-thread objects share: the main thread is an
// io_context that the test's own thread runs.
namespace corvane::testing {

// Runs the main thread until the condition holds, while work of other threads comes back to it;
// fails the test when that takes longer than the limit.
inline bool runUntil(boost::asio::io_context& main, const std::function<bool()>& condition,
                     std::chrono::milliseconds within = hangLimit()) {
    const auto limit = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the condition did not come true in time";
            return false;
        }
        main.restart();
        main.run_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A small executable script.
inline void writeScript(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace corvane::testing
