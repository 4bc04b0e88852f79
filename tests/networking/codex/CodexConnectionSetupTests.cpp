// Finding and checking the codex executable: installed apps laid out in a temporary folder, the
// user's own choice, the search path.
#include "domain/core/PlatformWording.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/CodexProgram.hpp"
#include "tests/support/NpmCodexLayout.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace corvane::codexConnectionSetupTests {
namespace {

namespace fs = std::filesystem;

// The sentences as this system says them.
const std::string missing(platformText(
    "No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen Corvane."));
// Expected for a selection refused by its shape alone: a relative path, a file not named codex,
// another app's launcher. It goes through platformText like `missing`, so the comparison is with
// the words of the system the test runs on.
const std::string
    wrong(platformText("Choose the Codex or ChatGPT app, or its bundled codex CLI file. The app's "
                       "MacOS launcher is not the Codex CLI."));
// What is wrong with a codex that is there but cannot be run; the Mac says none was found.
std::string onLinux(const char* sentence) {
    // On the Mac each constant built here becomes a copy of `missing`, so a table row that expects
    // `aFolder` or `loop` expects the general sentence there. `missing` has to stay defined above
    // the constants that call this: globals of one source file are constructed from top to bottom,
    // and an earlier call would copy a string that does not exist yet.
    return builtForTheMac ? missing : sentence;
}
const std::string notExecutable =
    onLinux("The codex that was found is not executable: make it so with \"chmod "
            "u+x\", or reinstall the Codex CLI with \"npm install -g @openai/codex\".");
// Expected both for a real folder named codex and for a link that leads to one, so the kind is
// judged after following links.
const std::string aFolder =
    onLinux("The codex that was found is a folder, not the Codex CLI's program: remove it, "
            "or choose the codex file that \"command -v codex\" prints.");
const std::string notRegular = onLinux(
    "The codex that was found is not a regular file but a pipe, socket or device: remove it, or choose "
    "the codex file that \"command -v codex\" prints.");
const std::string dangling = onLinux("The codex that was found is a symbolic link to nothing: remove it, or "
                                     "reinstall the Codex CLI with \"npm install -g @openai/codex\".");
const std::string loop =
    onLinux("The codex that was found is a loop of symbolic links: remove it, or reinstall "
            "the Codex CLI with \"npm install -g @openai/codex\".");
// Neither platformText nor onLinux is applied here: the sentence is expected word for word on both
// systems.
const std::string changeable =
    "Corvane does not run a Codex CLI that other users can change: its files, and the folders and links on "
    "their way, must belong to you or root and be writable by their owner alone.";

// Sets the process's umask for the scope.
class ScopedUmask {
public:
    // umask returns the previous mask as it sets the new one, so a single call both applies and
    // remembers.
    explicit ScopedUmask(mode_t mask)
        : saved_(::umask(mask)) {}
    // Runs on an early return from a failed ASSERT too. The mask belongs to the whole process, and
    // a leftover one would change the modes of folders that later tests create.
    ~ScopedUmask() { ::umask(saved_); }
    // A copy would restore the mask a second time, possibly after another scope had set its own.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

// The path the selection gives, or the failure's text.
std::string chosen(const CodexConnectionSetup& setup, std::string_view selection) {
    // Puts success and refusal into one string, so a table needs a single column for a path or a
    // sentence. An exception of another type is not caught and fails the test.
    try {
        return setup.executable(selection);
    } catch (const CodexConnectionIssue& issue) {
        return issue.what();
    }
}

// Members are built in the order written: the application paths need `folder`, and `setup` needs
// both paths. The setup holds candidate paths as text, so a bundle that a test creates afterwards
// is still found.
class CodexConnectionSetupTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory folder;
    // Two application folders: the system's and the user's.
    fs::path applications = folder / "Applications";
    fs::path userApplications = folder / "home" / "Applications";
    CodexConnectionSetup setup{
        CodexConnectionSetup::bundleCandidates({applications.string(), userApplications.string()})};

    // Makes missing parent folders, writes a stub script and sets the mode last, since a mode
    // without write permission would otherwise stop the write. The stream is a temporary and is
    // closed by the end of its statement. The mode given replaces the file's bits whatever the
    // umask, but the new parent folders do follow the umask.
    static fs::path file(const fs::path& path, fs::perms permissions = fs::perms::owner_all) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, permissions);
        return path;
    }
    // The first of the three places looked at in a bundle. For Codex.app in `applications` it is
    // candidate 0, for the one in `userApplications` candidate 6.
    static std::string cli(const fs::path& bundle) {
        return (bundle / "Contents/Resources/codex-cli/bin/codex").string();
    }
};

TEST_F(CodexConnectionSetupTest, TwelveCandidatesInAppsOfTheSystemsThenTheUsersApplications) {
    // Two folders, two apps and three places in each app give 2 * 2 * 3 = 12. The index is folder
    // * 6 + app * 3 + place, so the last one, ChatGPT's third place in the user's folder, is 6 + 3
    // + 2 = 11.
    const std::vector<std::string> candidates =
        CodexConnectionSetup::bundleCandidates({"/Applications", "/Users/me/Applications"});
    // An ASSERT, because the lines below index up to 11 and would read past the end of a shorter
    // list.
    ASSERT_EQ(candidates.size(), 12u);
    EXPECT_EQ(candidates[0], "/Applications/Codex.app/Contents/Resources/codex-cli/bin/codex");
    EXPECT_EQ(candidates[1],
              "/Applications/Codex.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex");
    EXPECT_EQ(candidates[2], "/Applications/Codex.app/Contents/Resources/codex");
    EXPECT_EQ(candidates[3], "/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex");
    EXPECT_EQ(candidates[6], "/Users/me/Applications/Codex.app/Contents/Resources/codex-cli/bin/codex");
    EXPECT_EQ(candidates[11], "/Users/me/Applications/ChatGPT.app/Contents/Resources/codex");
}

// A program keeps what its selection resolved to: asked for that selection again it answers
// without another look, and another selection is resolved in the program's own setup.
TEST_F(CodexConnectionSetupTest, AProgramKeepsItsResolutionAndResolvesOtherSelectionsInItsSetup) {
    const std::string first = file(cli(applications / "Codex.app")).string();
    const CodexProgram program(setup, "");
    EXPECT_EQ(program.executable(), first);
    // With the file gone a fresh look would find no candidate, so the same answer below can come
    // only from what the program kept.
    fs::remove(first);
    EXPECT_EQ(program.of("").executable(), first) << "its own selection is not looked at again";
    // std::get throws when the variant holds its other alternative, so a failure kept in place of
    // the path would fail the test here.
    EXPECT_EQ(std::get<std::string>(program.resolve("")), first);

    const std::string user = file(cli(userApplications / "Codex.app")).string();
    // A blank differs from "" as text, so the kept answer does not apply, yet it resolves like an
    // empty selection. The system's codex was removed above, which leaves the user's.
    const CodexProgram other = program.of(" ");
    EXPECT_EQ(other.executable(), user) << "another selection is looked at, in the program's setup";
    EXPECT_EQ(other.setup().candidates, setup.candidates);
    // An empty candidate list gives the same sentence as candidates that are all absent.
    try {
        (void)CodexProgram(CodexConnectionSetup{}, "").executable();
        ADD_FAILURE() << "an executable resolved in a setup without candidates";
    } catch (const CodexConnectionIssue& issue) {
        EXPECT_EQ(issue.what(), missing);
    }
}

TEST_F(CodexConnectionSetupTest, EmptySelectionTakesTheFirstUsableCandidate) {
    EXPECT_EQ(chosen(setup, ""), missing) << "nothing installed";

    const std::string userCodex = file(cli(userApplications / "Codex.app")).string();
    // White space alone counts as no selection. The user's Codex is candidate 6 and the sole one
    // installed so far.
    EXPECT_EQ(chosen(setup, " \n\t"), userCodex);
    const std::string chatGPT = file(applications / "ChatGPT.app/Contents/Resources/codex").string();
    // This file is candidate 5, the last place in the system's ChatGPT, and still comes before
    // candidate 6.
    EXPECT_EQ(chosen(setup, ""), chatGPT) << "an app in the system's folder wins over the user's";
    // Not executable: passed over.
    file(cli(applications / "Codex.app"), fs::perms::owner_read | fs::perms::owner_write);
    // Candidate 0 now exists with mode 0600. A file without execute permission is skipped and does
    // not end the search, so candidate 5 is still the answer.
    EXPECT_EQ(chosen(setup, ""), chatGPT);
    fs::permissions(cli(applications / "Codex.app"), fs::perms::owner_all);
    EXPECT_EQ(chosen(setup, ""), cli(applications / "Codex.app")) << "Codex wins over ChatGPT";

    // Without a usable candidate, what is wrong with the first one that is there is said.
    fs::create_directories(folder / "bin/codex");
    // Three candidates in order: one that is absent, one that is a folder, and one that can be
    // run.
    const CodexConnectionSetup broken{
        {(folder / "none/codex").string(), (folder / "bin/codex").string(), cli(applications / "Codex.app")}};
    // The folder in second place does not stop the search while a later candidate is usable.
    EXPECT_EQ(chosen(broken, ""), cli(applications / "Codex.app"));
    fs::permissions(cli(applications / "Codex.app"), fs::perms::owner_read);
    // With the third candidate no longer executable, none is usable. The absent first one is
    // passed over and the folder, the first that is there, decides the sentence; the third one's
    // missing permission is not mentioned.
    EXPECT_EQ(chosen(broken, ""), aFolder);
}

TEST_F(CodexConnectionSetupTest, SelectionMustItselfBeACodexExecutable) {
    const fs::path chatGPT = applications / "ChatGPT.app";
    // The bundle's second place. The next line fills the third as well, so the bundle rows prove
    // that the order of places decides.
    const std::string bundled =
        file(chatGPT / "Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex").string();
    file(chatGPT / "Contents/Resources/codex");
    file(chatGPT / "Contents/MacOS/ChatGPT");
    file(applications / "Other.app/Contents/MacOS/Codex");
    file(folder / "tools/Codex");
    file(folder / "tools/codex-cli");
    const std::string plain = file(folder / "tools/codex").string();
    file(folder / "tools/not-executable/codex", fs::perms::owner_read);
    fs::create_directories(folder / "tools/folder/codex");
    fs::create_directories(folder / "linked");
    // The row for this link expects the link's own path back, not the path of its target.
    fs::create_symlink(folder / "tools/codex", folder / "linked/codex");
    fs::create_directories(folder / "to-folder");
    fs::create_symlink(folder / "tools/folder/codex", folder / "to-folder/codex");
    fs::create_directories(folder / "dangling");
    fs::create_symlink(folder / "nowhere", folder / "dangling/codex");
    fs::create_directories(folder / "loop");
    // Each lookup of this name leads back to itself, so the system gives up resolving it; the row
    // expects a sentence different from that for a dangling link.
    fs::create_symlink(folder / "loop/codex", folder / "loop/codex");
    fs::create_directories(folder / "pipe");
    // The mode includes execute permission for the owner, so the refusal has to come from the
    // file's type and not from its mode.
    ASSERT_EQ(::mkfifo((folder / "pipe/codex").c_str(), 0700), 0);
    // A usable candidate never replaces a failing selection.
    file(cli(applications / "Codex.app"));

    // `chosen` holds either the path expected back or the sentence of the failure. In the "." and
    // ".." row no folder tools/x exists, so the path works only because "x/.." is dropped from the
    // text before the file is looked up. In the row for the Codex launcher no file exists at the
    // selected path either: its place in the bundle is enough to lead to the bundled program.
    const struct {
        const char* name;
        std::string selection;
        std::string chosen;
    } cases[] = {
        {"the app bundle gives its first in-app executable that exists", chatGPT.string(), bundled},
        {"the bundle with a trailing slash", chatGPT.string() + "/", bundled},
        {"the app's own launcher", (chatGPT / "Contents/MacOS/ChatGPT").string(), bundled},
        {"an executable named codex", plain, plain},
        {"surrounding white space", "  " + plain + "\n", plain},
        {"\".\" and \"..\" are applied to the text", (folder / "tools/./x/../codex").string(), plain},
        {"a link named codex runs through the link", (folder / "linked/codex").string(),
         (folder / "linked/codex").string()},
        {"a relative path", "tools/codex", wrong},
        {"a file named Codex outside a bundle's MacOS folder", (folder / "tools/Codex").string(), wrong},
        {"the launcher of another app", (applications / "Other.app/Contents/MacOS/Codex").string(), wrong},
        {"a file with another name", (folder / "tools/codex-cli").string(), wrong},
        {"the Codex launcher's place, even with no launcher there",
         (applications / "Codex.app/Contents/MacOS/Codex").string(), cli(applications / "Codex.app")},
        {"a missing codex", (folder / "tools/gone/codex").string(), missing},
        {"a codex that may not be run", (folder / "tools/not-executable/codex").string(), notExecutable},
        {"a folder named codex", (folder / "tools/folder/codex").string(), aFolder},
        {"a link to a folder", (folder / "to-folder/codex").string(), aFolder},
        {"a link to nothing", (folder / "dangling/codex").string(), dangling},
        {"a link to itself", (folder / "loop/codex").string(), loop},
        {"a pipe named codex", (folder / "pipe/codex").string(), notRegular},
        {"a bundle with nothing inside", (userApplications / "Codex.app").string(), missing},
    };
    for (const auto& example : cases) {
        // Names the row in a failure message. The check is an EXPECT, so one wrong row does not
        // hide those after it.
        SCOPED_TRACE(example.name);
        EXPECT_EQ(chosen(setup, example.selection), example.chosen);
    }
}

// The sentence for a program that npm's script starts and others could change; "<case>" stands for
// the case's folder.
std::string changeableStart(const std::string& what) {
    // `what` goes between the colon and the full stop, for example "other users can write
    // <case>/bin/node".
    return "Corvane does not run a Codex CLI whose script starts a program that other users can change: " +
           what + ".";
}

// The chosen text with the case's folder written as "<case>".
std::string inCase(std::string text, const std::string& caseFolder) {
    // The search resumes where the last replacement began, and ends because "<case>" does not
    // itself contain the folder's path. `caseFolder` must not be empty: an empty text is found at
    // each position and the loop would not end. With the folder "/t/cases/3",
    // "/t/cases/3/bin/node" becomes "<case>/bin/node".
    for (std::size_t at = text.find(caseFolder); at != std::string::npos; at = text.find(caseFolder, at))
        text.replace(at, caseFolder.size(), "<case>");
    return text;
}

// Writes the first line of a script anew, keeping the rest.
void startScriptWith(const fs::path& script, const std::string& firstLine) {
    // The whole script is read before it is opened for writing, because opening it with trunc
    // empties it.
    std::ifstream in(script);
    std::string line, rest;
    std::getline(in, line);
    // With a zero byte as the delimiter getline does not stop at line ends, so one call takes the
    // remaining text with its newlines.
    std::getline(in, rest, '\0');
    in.close();
    // Truncating rewrites the same file, so its mode and owner stay as the layout set them.
    std::ofstream(script, std::ios::trunc) << firstLine << "\n" << rest;
}

// npm's layout of a case, its script started by the node on PATH as npm's is: "<case>/bin/node",
// after "<case>/path/early", an empty folder on PATH before it.
struct NpmInstall : testing::NpmCodexLayout {
    fs::path node;
    // Holds no node. It matters because it is searched before the folder that does: whoever can
    // write here can add a node that is found first.
    fs::path early;
};

// A codex is run unattended as this user, so one that anyone else could change is refused: the
// file, the program npm's script starts, the interpreter its first line starts, and every folder
// and link on the way to any of them.
TEST_F(CodexConnectionSetupTest, ACodexThatOthersCouldChangeIsRefused) {
    // Folders made under a umask that lets the group write would be refused for that alone.
    const ScopedUmask umask(022);
    const fs::path build = file(folder / "native-build");
    // Changing a file's owner takes root, so the rows marked needsRoot run only then.
    const bool root = ::geteuid() == 0;
    const auto otherUser = [](const fs::path& path) {
        // lchown changes a link itself where chown would change its target, which the row about
        // the link's owner depends on. The ASSERT returns from this lambda alone, not from the
        // test.
        ASSERT_EQ(::lchown(path.c_str(), 4242, 4242), 0) << path;
    };
    using Layout = testing::NpmCodexLayout;
    // Returns a function that sets exactly these bits, so a table row can name the mode as its
    // change.
    const auto mode = [](fs::perms perms) {
        return [perms](const fs::path& path) { fs::permissions(path, perms); };
    };
    // Mode 0777. The two below are 01777 and 0770.
    const fs::perms open = fs::perms::all;
    // In a folder with the sticky bit a user cannot rename or remove what belongs to someone else,
    // so the rows with this mode expect the codex to be accepted although everyone may write
    // there.
    const fs::perms sticky = fs::perms::all | fs::perms::sticky_bit;
    const fs::perms groupWritable = fs::perms::owner_all | fs::perms::group_all;
    // Moves the file into a folder beside its own that everyone may write, and links it from there.
    const auto throughOpenFolder = [](const fs::path& path) {
        // For <case>/bin/node this is <case>/shared. The node and its bin folder keep their good
        // modes, so a refusal shows that the folders behind a link are checked too.
        const fs::path shared = path.parent_path().parent_path() / "shared";
        fs::create_directory(shared);
        // Set separately because the umask of 022 would have cut the new folder down to 0755.
        fs::permissions(shared, fs::perms::all);
        fs::rename(path, shared / path.filename());
        fs::create_symlink(shared / path.filename(), path);
    };
    // A node of its own outside PATH, named by the script's first line.
    const auto absoluteNode = [](const NpmInstall& l) {
        const fs::path node = l.node.parent_path().parent_path() / "opt/node";
        file(node, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        // The first line now names a file directly, so the node on PATH plays no part in this
        // case. The path is returned so that a row can change that very file.
        startScriptWith(l.script, "#!" + node.string());
        return node;
    };

    // For each row `entry` prepares the install if needed and returns the path to alter, then
    // `change` alters it. An empty `chosen` means the codex is accepted and the selected link
    // comes back unchanged.
    const struct {
        const char* name;
        std::function<fs::path(const NpmInstall&)> entry; // what the case changes
        std::function<void(const fs::path&)> change;
        bool needsRoot;
        std::string chosen; // empty: the layout's link
    } cases[] = {
        {"npm's layout as it installs", [](const Layout& l) { return l.script; }, [](const fs::path&) {},
         false, ""},
        {"the script writable by everyone", [](const Layout& l) { return l.script; }, mode(open), false,
         changeable},
        {"the script writable by its group", [](const Layout& l) { return l.script; }, mode(groupWritable),
         false, changeable},
        {"the native program writable by everyone", [](const Layout& l) { return l.native; }, mode(open),
         false, changeable},
        {"the script's folder writable by everyone", [](const Layout& l) { return l.script.parent_path(); },
         mode(open), false, changeable},
        {"the link's folder writable by its group", [](const Layout& l) { return l.link.parent_path(); },
         mode(groupWritable), false, changeable},
        {"the native program's folder writable by everyone",
         [](const Layout& l) { return l.native.parent_path(); }, mode(open), false, changeable},
        {"a folder above writable by everyone, with the sticky bit",
         [](const Layout& l) { return l.link.parent_path().parent_path().parent_path(); }, mode(sticky),
         false, ""},
        {"the script owned by another user", [](const Layout& l) { return l.script; }, otherUser, true,
         changeable},
        {"the native program owned by another user", [](const Layout& l) { return l.native; }, otherUser,
         true, changeable},
        {"a folder above owned by another user",
         [](const Layout& l) { return l.link.parent_path().parent_path().parent_path(); }, otherUser, true,
         changeable},
        {"the link owned by another user", [](const Layout& l) { return l.link; }, otherUser, true,
         changeable},
        {"the node on PATH writable by everyone", [](const NpmInstall& l) { return l.node; }, mode(open),
         false, changeableStart("other users can write <case>/bin/node")},
        {"the node on PATH writable by its group", [](const NpmInstall& l) { return l.node; },
         mode(groupWritable), false, changeableStart("other users can write <case>/bin/node")},
        {"the folder holding node writable by everyone",
         [](const NpmInstall& l) { return l.node.parent_path(); }, mode(open), false,
         changeableStart("other users can write <case>/bin, on the way to <case>/bin/node")},
        {"the folder holding node writable by everyone, with the sticky bit",
         [](const NpmInstall& l) { return l.node.parent_path(); }, mode(sticky), false, ""},
        {"node a link into a folder that everyone may write", [](const NpmInstall& l) { return l.node; },
         throughOpenFolder, false,
         changeableStart("other users can write <case>/shared, on the way to <case>/bin/node")},
        {"node owned by another user", [](const NpmInstall& l) { return l.node; }, otherUser, true,
         changeableStart("<case>/bin/node belongs to another user")},
        {"a folder on PATH before node's writable by everyone", [](const NpmInstall& l) { return l.early; },
         mode(open), false,
         changeableStart("other users can write <case>/path/early, where \"node\" is looked for")},
        {"a folder on PATH before node's that is missing, in one that everyone may write",
         [](const NpmInstall& l) {
             // With the folder gone, anyone who may write in its parent could create it and put a
             // node inside, so the parent is what gets opened and reported.
             fs::remove(l.early);
             return l.early.parent_path();
         },
         mode(open), false,
         changeableStart("other users can write <case>/path, where \"node\" is looked for")},
        {"env splitting its words for node, writable by everyone",
         [](const NpmInstall& l) {
             // -S makes env split the rest of the line into words. The program to look for on PATH
             // is still node; the option after it is node's own argument.
             startScriptWith(l.script, "#!/usr/bin/env -S node --no-warnings");
             return l.node;
         },
         mode(open), false, changeableStart("other users can write <case>/bin/node")},
        {"env given a PATH of its own",
         [](const NpmInstall& l) {
             // env gets its own PATH, <case>/bin, and looks for node there. The folder opened here
             // is on the process's PATH alone, so it has no bearing and the codex is accepted.
             startScriptWith(l.script, "#!/usr/bin/env -S PATH=" + l.node.parent_path().string() + " node");
             return l.early;
         },
         mode(open), false, ""},
        {"an interpreter named by its path, in good order", absoluteNode, [](const fs::path&) {}, false, ""},
        {"an interpreter named by its path, writable by everyone", absoluteNode, mode(open), false,
         changeableStart("other users can write <case>/opt/node")},
        {"an interpreter named by its path that is missing, in a folder that everyone may write",
         [&](const NpmInstall& l) {
             // No file is left to check, but others could create one at this path, so the open
             // folder is reported.
             const fs::path node = absoluteNode(l);
             fs::remove(node);
             return node.parent_path();
         },
         mode(open), false,
         changeableStart("other users can write <case>/opt, where \"node\" is looked for")},
        {"an interpreter named by its path that is missing, in a folder of the user's",
         [&](const NpmInstall& l) {
             // A missing interpreter is no reason to refuse as long as nobody else could put one
             // there. The script is returned merely to have a path; this row's change does
             // nothing.
             fs::remove(absoluteNode(l));
             return l.script;
         },
         [](const fs::path&) {}, false, ""},
    };
    int index = 0;
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        if (example.needsRoot && !root)
            continue; // only root can give a file to another user
        // The number advances only for rows that run. Without root the folders therefore do not
        // match the rows' positions; the trace gives the name.
        const fs::path caseFolder = folder / "cases" / std::to_string(index++);
        // The base class comes first in the braces, then node and early. Each row gets a fresh
        // tree, so one row's changes cannot reach the next.
        NpmInstall install{Layout::project(caseFolder / "npm", "0.1.0", build), file(caseFolder / "bin/node"),
                           caseFolder / "path/early"};
        // Mode 0750: the group may read and run node but not write it, and the first row expects
        // that to be accepted.
        fs::permissions(install.node, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        fs::create_directories(install.early);
        // Has to come before `entry` below, because some entries write a first line of their own
        // over this one.
        startScriptWith(install.script, "#!/usr/bin/env node");
        // PATH holds just these two folders, so neither a node installed on the machine nor the
        // modes of its folders can affect the outcome.
        const testing::ScopedEnvironment path("PATH", install.early.string() + ":" +
                                                          install.node.parent_path().string());
        example.change(example.entry(install));
        // The case's folder is replaced on both sides, so an accepted link reads the same as an
        // expected one.
        EXPECT_EQ(inCase(chosen(setup, install.link.string()), caseFolder.string()),
                  example.chosen.empty() ? inCase(install.link.string(), caseFolder.string())
                                         : example.chosen);
    }

    // A program of its own in a folder that everyone may write.
    const fs::path plain = file(folder / "shared/codex");
    EXPECT_EQ(chosen(setup, plain.string()), plain.string());
    // The file itself stays in order; opening its folder is enough for a refusal, as others could
    // then swap the file.
    fs::permissions(plain.parent_path(), open);
    EXPECT_EQ(chosen(setup, plain.string()), changeable);
    fs::permissions(plain.parent_path(), sticky);
    EXPECT_EQ(chosen(setup, plain.string()), plain.string());
}

TEST_F(CodexConnectionSetupTest, IssuesCompareByCase) {
    EXPECT_EQ(CodexConnectionIssue(CodexConnectionIssue::executableMissing),
              CodexConnectionIssue(CodexConnectionIssue::executableMissing));
    EXPECT_NE(CodexConnectionIssue(CodexConnectionIssue::executableMissing),
              CodexConnectionIssue(CodexConnectionIssue::wrongExecutable));
    // Also ties the constant `wrong` used in the tables to the issue's own text.
    EXPECT_EQ(CodexConnectionIssue(CodexConnectionIssue::wrongExecutable).what(), wrong);
}

TEST_F(CodexConnectionSetupTest, CurrentSetupLooksOnTheSearchPathFirst) {
    // As npm installs the command-line tool: a link named codex to an executable script.
    const fs::path package = file(folder / "npm/lib/node_modules/@openai/codex/bin/codex.js");
    fs::create_directories(folder / "npm/bin");
    fs::create_symlink(package, folder / "npm/bin/codex");
    fs::create_directories(folder / "empty");
    // Five kinds of entry: a folder without codex, which stays a candidate; an empty one and a
    // relative one, which give none; the npm folder; and "/", which must give "/codex" with a
    // single slash.
    const testing::ScopedEnvironment path(
        "PATH", (folder / "empty").string() + "::relative/bin:" + (folder / "npm/bin").string() + ":/");
    // The user's Applications folder is derived from HOME. Both variables have to be set before
    // current() is called below.
    const testing::ScopedEnvironment home("HOME", (folder / "home").string());

    const CodexConnectionSetup current = CodexConnectionSetup::current();
    std::vector<std::string> expected = {(folder / "empty/codex").string(),
                                         (folder / "npm/bin/codex").string(), "/codex"};
    for (const std::string& candidate :
         CodexConnectionSetup::bundleCandidates({"/Applications", (folder / "home/Applications").string()}))
        expected.push_back(candidate);
    // Compares the order too: three candidates from PATH, then the twelve in bundles.
    EXPECT_EQ(current.candidates, expected);
    // The first candidate is absent, so the second is taken, and the answer is npm's link rather
    // than the script it points to.
    EXPECT_EQ(current.executable(""), (folder / "npm/bin/codex").string());
}

} // namespace
} // namespace corvane::codexConnectionSetupTests
