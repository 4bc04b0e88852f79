/*
 * Pins what urlHost takes out of a URL: the host with its case and percent escapes untouched,
 * without user info, port or the brackets of an IPv6 literal. Text that names no host gives
 * nullopt, not an empty string.
 */
#include "domain/core/UrlHost.hpp"

#include <gtest/gtest.h>

namespace corvane::urlHostTests {
namespace {

TEST(UrlHost, IsTheHostAsWrittenOrNothing) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://docs.example.com/a?b#c", "docs.example.com"},
        {"https://user:pw@Ex%41mple.com:8080/x", "Ex%41mple.com"},
        {"http://[::1]:80/", "::1"},
        {"//cdn.example.net/lib.js", "cdn.example.net"},
        {"example.com/page", std::nullopt},
        {"file:///etc/hosts", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"http://a b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, host] : cases)
        EXPECT_EQ(urlHost(text), host) << text;
}

} // namespace
} // namespace corvane::urlHostTests
