/*
 * Builds on disk the folders, manifests and links of an npm install of Codex, and returns the
 * paths a test needs. project() makes up a package around a given program, while globalPrefix()
 * copies the scripts of an existing install and links to its platform package. Both expect a place
 * without an earlier "codex" link, since creating a link that exists throws.
 */
#include "tests/support/NpmCodexLayout.hpp"

#include <fstream>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& content, bool executable) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the file is made executable or run.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    if (executable)
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string manifest(const std::string& version) {
    return R"({"name":"@openai/codex","version":")" + version +
           R"(","bin":{"codex":"bin/codex.js"},"type":"module"})";
}

} // namespace

std::string NpmCodexLayout::platformPackage() {
#if defined(__aarch64__)
    return "codex-linux-arm64";
#else
    return "codex-linux-x64";
#endif
}

std::string NpmCodexLayout::target() {
#if defined(__aarch64__)
    return "aarch64-unknown-linux-musl";
#else
    return "x86_64-unknown-linux-musl";
#endif
}

NpmCodexLayout NpmCodexLayout::project(const fs::path& folder, const std::string& version,
                                       const fs::path& program) {
    const fs::path modules = folder / "node_modules";
    const fs::path package = modules / "@openai" / "codex";
    const fs::path platform = modules / "@openai" / platformPackage();
    NpmCodexLayout layout{.link = modules / ".bin" / "codex",
                          .script = package / "bin" / "codex.js",
                          .native = platform / "vendor" / target() / "bin" / "codex"};
    write(package / "package.json", manifest(version), false);
    // The platform package carries the same name with a suffixed version: "1.2.3" becomes
    // "1.2.3-linux".
    write(platform / "package.json", R"({"name":"@openai/codex","version":")" + version + "-linux\"}", false);
    fs::create_directories(layout.native.parent_path());
    // The copy needs its folder to exist already, and takes the permissions of `program` along.
    fs::copy_file(program, layout.native, fs::copy_options::overwrite_existing);
    // A stand-in for the script: it starts the native program as npm's does.
    write(layout.script, "#!/bin/sh\nexec '" + layout.native.string() + "' \"$@\"\n", true);
    fs::create_directories(layout.link.parent_path());
    // The target is resolved from the link's own folder, ".bin", so ".." leads to "node_modules".
    fs::create_symlink("../@openai/codex/bin/codex.js", layout.link);
    return layout;
}

NpmCodexLayout NpmCodexLayout::globalPrefix(const fs::path& prefix, const fs::path& installed) {
    const fs::path package = prefix / "lib" / "node_modules" / "@openai" / "codex";
    const fs::path nested = package / "node_modules" / "@openai" / platformPackage();
    NpmCodexLayout layout{.link = prefix / "bin" / "codex",
                          .script = package / "bin" / "codex.js",
                          .native = nested / "vendor" / target() / "bin" / "codex"};
    fs::create_directories(layout.script.parent_path());
    // Unlike the copy in project(), this one throws if the file is already there.
    fs::copy_file(installed / "@openai" / "codex" / "package.json", package / "package.json");
    fs::copy_file(installed / "@openai" / "codex" / "bin" / "codex.js", layout.script);
    fs::create_directories(nested.parent_path());
    // canonical() yields an absolute path; a relative `installed` would otherwise be resolved from
    // the link's folder. It throws if the platform package is absent.
    fs::create_directory_symlink(fs::canonical(installed / "@openai" / platformPackage()), nested);
    fs::create_directories(layout.link.parent_path());
    fs::create_symlink("../lib/node_modules/@openai/codex/bin/codex.js", layout.link);
    return layout;
}

} // namespace corvane::testing
