/*
 * Turns what a store call did into plain text that a test can compare with one expectation. One
 * helper maps the known exception types to short descriptions, and the other lists a folder as a
 * sorted map from relative path to description, so a listing taken before a call can be compared
 * with one taken after it.
 */
#include "tests/storage/StoreTestSupport.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/crypto/Sha256.hpp"
#include "domain/json/JsonError.hpp"
#include "platform/files/FileError.hpp"
#include "storage/SystemFileError.hpp"

#include <fstream>
#include <ios>

namespace corvane::testing {

// An exception of a type not listed here passes through to the test, so it cannot be mistaken for
// a normal return.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Refusal& failure) {
        return (failure.kind() == Refusal::Kind::invalid ? "invalid: " : "unavailable: ") +
               std::string(failure.what());
    } catch (const SystemFileError& error) {
        return "file error " + std::to_string(static_cast<int>(error.code()));
    } catch (const DataFault& error) {
        return error.kind() == DataFault::Kind::tooLarge ? "tooLarge" : "other data fault";
    } catch (const json::DecodingError&) {
        return "decoding error";
    } catch (const platform::FileError& error) {
        return std::string("file system: ") + error.what();
    }
    return "";
}

std::map<std::string, std::string> treeOf(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        const std::string mode = " " + std::to_string(modeOf(entry.path()));
        // Links are tested first because is_directory() follows them: a link to a folder would
        // otherwise be listed as a folder. The iterator does not descend into linked folders
        // either, so what lies behind a link stays out of the tree.
        if (entry.is_symlink()) {
            tree[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[name] = "folder" + mode;
        } else {
            tree[name] = "file " + sha256Hex(contentOf(entry.path())) + mode;
        }
    }
    return tree;
}

} // namespace corvane::testing
