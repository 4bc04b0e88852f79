/*
 * Checks how an error's text is joined with the file it concerns. One table describes ready-made
 * errors against a support folder, the other nests withFileContext calls to see which file the
 * error ends up naming. Both read the result through describedWithFile, which keeps the error's
 * own message first and puts the file and its role in parentheses after it.
 */
#include "domain/core/Error.hpp"
#include "domain/core/ErrorDescription.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace corvane::errorDescriptionTests {
namespace {

Error naming(const char* file, std::string_view role = {}) {
    Error error("The file couldn\u2019t be opened.");
    // A null name leaves the error without a file, the case where the description has to come back
    // with no parentheses.
    if (file != nullptr)
        error.showFile(file, role);
    return error;
}

TEST(DescribedWithFile, AddsTheFileTheErrorNamesRelativeToTheFolderWhenInsideIt) {
    // The sibling Corvane2 in the table begins with this very string, so the cases tell a
    // comparison of whole path components from a plain prefix test.
    const std::filesystem::path support = "/home/ada/.local/share/Corvane";
    const struct {
        const char* name;
        std::exception_ptr error;
        std::string description;
    } cases[] = {
        {"inside", std::make_exception_ptr(naming("/home/ada/.local/share/Corvane/cursor/registry.json")),
         "The file couldn\u2019t be opened. (cursor/registry.json)"},
        {"elsewhere", std::make_exception_ptr(naming("/home/ada/.codex/hooks.json")),
         "The file couldn\u2019t be opened. (/home/ada/.codex/hooks.json)"},
        {"beside the folder", std::make_exception_ptr(naming("/home/ada/.local/share/Corvane2/a.json")),
         "The file couldn\u2019t be opened. (/home/ada/.local/share/Corvane2/a.json)"},
        {"no file", std::make_exception_ptr(naming(nullptr)), "The file couldn\u2019t be opened."},
        {"with what the file is to the work",
         std::make_exception_ptr(
             naming("/home/ada/.local/share/Corvane/continuation.jsonl", "the legacy log")),
         "The file couldn\u2019t be opened. (continuation.jsonl, the legacy log)"},
        {"not one of ours", std::make_exception_ptr(std::runtime_error("x")), "x"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            // Rethrowing lets one table hold both Error and std::runtime_error, and hands each
            // over as a std::exception reference with its dynamic type intact.
            std::rethrow_exception(testCase.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(describedWithFile(error, support), testCase.description);
        }
    }
}

TEST(DescribedWithFile, TheFileNearestTheFailureIsKeptWithItsRole) {
    const struct {
        const char* name;
        std::string_view nearRole;
        std::string description;
    } cases[] = {
        {"named alone", "", "x (near.json)"},
        {"with its role", "the near file", "x (near.json, the near file)"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            withFileContext("/support/far.json", "the far file", [&] {
                // The inner call sees the exception first and names near.json. The outer one must
                // then leave file and role alone, so an empty near role is not filled in with "the
                // far file".
                withFileContext("/support/near.json", testCase.nearRole, [] { throw Error("x"); });
            });
            ADD_FAILURE() << "nothing was thrown";
        } catch (const Error& error) {
            EXPECT_EQ(describedWithFile(error, "/support"), testCase.description);
        }
    }
}

} // namespace
} // namespace corvane::errorDescriptionTests
