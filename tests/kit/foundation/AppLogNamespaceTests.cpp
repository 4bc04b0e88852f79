/*
 * Checks that a type passing itself to AppLogNamespace as the template argument gets a logger()
 * that joins the type's own static subsystem text with the category asked for.
 */
#include "kit/foundation/AppLogNamespace.hpp"

#include <gtest/gtest.h>

namespace corvane::appLogNamespaceTests {
namespace {

struct ExportLogs : AppLogNamespace<ExportLogs> {
    static constexpr std::string_view subsystem = "com.example.export";
};

TEST(AppLogNamespace, GivesLoggersOfTheNamespacesSubsystemForAnyCategory) {
    const platform::SystemLog log = ExportLogs::logger("Persistence");
    EXPECT_EQ(log.subsystem(), "com.example.export");
    EXPECT_EQ(log.category(), "Persistence");
    EXPECT_EQ(ExportLogs::logger("app").category(), "app");
}

} // namespace
} // namespace corvane::appLogNamespaceTests
