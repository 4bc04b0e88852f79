#pragma once

#include "domain/crypto/Sha256.hpp"
#include "domain/hook/HookWireError.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "platform/files/FileError.hpp"
#include "storage/SystemFileError.hpp"
#include "tests/platform/files/FileTestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

// Helpers shared by the tests of the stores: what a call threw, and what a folder holds.
namespace corvane::testing {

using platform::testing::modeOf;
using platform::testing::otherUser;
using platform::testing::runningAsRoot;
using platform::testing::writeFile;

// The file's bytes, read in one piece: stored files run to megabytes.
inline std::string contentOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// What the call threw, as one text: a refusal's sentence with its case ("invalid: ..."), a file
// system failure's code ("file error 256"), a wire error's kind, "decoding error", or "" when it
// returned.
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ContinuationFailure& failure) {
        return (failure.kind() == ContinuationFailure::Kind::invalid ? "invalid: " : "unavailable: ") +
               std::string(failure.what());
    } catch (const SystemFileError& error) {
        return "file error " + std::to_string(static_cast<int>(error.code()));
    } catch (const HookWireError& error) {
        return error.kind() == HookWireError::Kind::tooLarge ? "tooLarge" : "wire error";
    } catch (const json::DecodingError&) {
        return "decoding error";
    } catch (const platform::FileError& error) {
        return std::string("file system: ") + error.what();
    }
    return "";
}

// Everything below the folder, links not followed: each entry's kind with its mode, and the
// digest of a file's content or a link's target. Two equal trees mean nothing was written.
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        const std::string mode = " " + std::to_string(modeOf(entry.path()));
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
