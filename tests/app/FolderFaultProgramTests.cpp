// The built application started over support and preferences folders that it must not or cannot
// use: it says what is wrong in one sentence and ends with status 1, and creates nothing where a
// symbolic link leads. Over a home so deep that its socket paths outgrow a socket address, it
// works as anywhere else.
#include "tests/app/CorvaneUser.hpp"

#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace corvane::folderFaultProgramTests {
namespace {

using namespace std::chrono_literals;
using testing::CorvaneUser;
using testing::ProgramRun;

// Directory iteration has no fixed order, so the paths are made relative to `folder` and sorted;
// two calls over an unchanged folder then compare equal. The list holds names only: a new entry
// shows, a changed file content does not.
std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(std::filesystem::relative(entry.path(), folder));
    std::ranges::sort(entries);
    return entries;
}

// One row of the fault table. The path that `plant` returns and `cause` together form the sentence
// the program is expected to print.
struct FolderFault {
    const char* name;
    // Plants the fault; returns the path the sentence must name.
    std::function<std::filesystem::path(const CorvaneUser& user, const std::filesystem::path& elsewhere)>
        plant;
    // The rest of the sentence after the quoted path, with its full stop but without the newline,
    // which the test adds.
    const char* cause;
};

// The mode is set in a second step because create_directories is subject to the umask, which would
// usually strip the write bits that the faulty rows ask for. Missing parents are created too, but
// only the last folder gets `mode`.
std::filesystem::path privateFolder(const std::filesystem::path& path,
                                    std::filesystem::perms mode = std::filesystem::perms::owner_all) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, mode);
    return path;
}

// A support folder with its "run" folder in place, as an earlier run leaves it.
AppPaths preparedSupportFolder(const CorvaneUser& user) {
    const AppPaths paths = user.paths();
    // Creating the run folder also creates the support folder above it, which keeps the mode that
    // the umask leaves.
    privateFolder(paths.run());
    return paths;
}

TEST(FolderFaultProgram, EachFaultIsOneSentenceNamingThePathAndNothingIsCreatedWhereALinkLeads) {
    using std::filesystem::perms;
    const FolderFault faults[] = {
        {"support folder cannot be created",
         [](const CorvaneUser& user, const auto&) {
             // The temporary stream closes at the end of the statement, so the file is in place
             // before the program starts. The sentence must name this file, which blocks the way,
             // and not the support folder below it.
             std::ofstream(user.folder / "data") << "a file where the data folder should be";
             return user.folder / "data";
         },
         "is not a folder."},
        {"support folder is a symbolic link",
         [](const CorvaneUser& user, const auto& elsewhere) {
             // Only the parent is created: the link needs a folder to stand in, and making it
             // would fail if the support folder already existed.
             std::filesystem::create_directories(user.folder / "data");
             std::filesystem::create_directory_symlink(elsewhere, user.paths().root());
             return user.paths().root();
         },
         "is a symbolic link."},
        {"support folder others can write",
         [](const CorvaneUser& user, const auto&) { return privateFolder(user.paths().root(), perms::all); },
         "can be written by other users."},
        {"run folder is a symbolic link",
         [](const CorvaneUser& user, const auto& elsewhere) {
             // The support folder itself is made private, so that the link in it is the only fault
             // to report.
             privateFolder(user.paths().root());
             std::filesystem::create_directory_symlink(elsewhere, user.paths().run());
             return user.paths().run();
         },
         "is a symbolic link."},
        {"run folder the group can write",
         [](const CorvaneUser& user, const auto&) {
             // Mode 0770: others have no access at all, and the group's write bit alone must bring
             // the same sentence as the 0777 folder above.
             return privateFolder(user.paths().run(), perms::owner_all | perms::group_all);
         },
         "can be written by other users."},
        {"hook lock is a symbolic link",
         [](const CorvaneUser& user, const auto& elsewhere) {
             const auto lock = preparedSupportFolder(user).run() / "hook-v2.lock";
             // The link dangles, since nothing has that name in `elsewhere`. A program that
             // followed it while creating its lock would make the file there, and the comparison
             // of entries would show it.
             std::filesystem::create_symlink(elsewhere / "hook-v2.lock", lock);
             return lock;
         },
         "is a symbolic link."},
        {"control lock is a symbolic link",
         [](const CorvaneUser& user, const auto& elsewhere) {
             const auto lock = preparedSupportFolder(user).run() / "control.sock.lock";
             std::filesystem::create_symlink(elsewhere / "control.sock.lock", lock);
             return lock;
         },
         "is a symbolic link."},
        {"instance lock is a symbolic link",
         [](const CorvaneUser& user, const auto& elsewhere) {
             const auto lock = preparedSupportFolder(user).instanceLock();
             std::filesystem::create_symlink(elsewhere / "engine.lock", lock);
             return lock;
         },
         "is a symbolic link."},
        {"preferences folder is a symbolic link",
         [](const CorvaneUser& user, const auto& elsewhere) {
             const auto folder = user.folder / "config" / "Corvane";
             // The settings file moves first, because remove() only takes away an empty folder. It
             // stays reachable through the link, so the program meets intact preferences behind a
             // linked folder.
             std::filesystem::rename(folder / "defaults.json", elsewhere / "defaults.json");
             std::filesystem::remove(folder);
             std::filesystem::create_directory_symlink(elsewhere, folder);
             return folder;
         },
         "is a symbolic link."},
    };
    for (const FolderFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each row gets a user of its own, so no fault carries over into the next row.
        CorvaneUser user("{}");
        const std::filesystem::path elsewhere = privateFolder(user.folder / "elsewhere");
        const std::filesystem::path named = fault.plant(user, elsewhere);
        // Listed after planting, because the preferences row itself puts defaults.json into
        // `elsewhere`; that file belongs to both lists.
        const std::vector<std::filesystem::path> before = entriesOf(elsewhere);

        // No arguments, so this starts the application itself and not a headless command. A
        // time-out would mean it kept running in spite of the fault.
        const ProgramRun run = user.run("corvane", "app", {});
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        // The whole output is compared, so a second line or a further warning fails the row. The
        // link rows, for example, expect `Corvane cannot start: "<path>" is a symbolic link.` and
        // a newline.
        EXPECT_EQ(run.standardError,
                  "Corvane cannot start: \"" + named.string() + "\" " + fault.cause + "\n");
        EXPECT_EQ(entriesOf(elsewhere), before);
    }
}

TEST(FolderFaultProgram, ASupportFolderThatCannotBeWrittenIsSaidSoNotTakenForAnotherCopy) {
    CorvaneUser user("{}");
    const std::filesystem::path root = privateFolder(user.paths().root());
    // The owner's own permissions do not stop root; a read-only mount does.
    const bool mounted =
        ::geteuid() == 0 && ::mount("tmpfs", root.c_str(), "tmpfs", MS_RDONLY, "mode=0700") == 0;
    // Without the mount, root would start the application over a folder it can still write, and
    // the test would check nothing. Other users go on to the permissions below.
    if (::geteuid() == 0 && !mounted)
        GTEST_SKIP() << "running as root, and a read-only tmpfs cannot be mounted here";
    // Mode 0500: the folder can be listed and entered, but nothing can be created in it.
    if (!mounted)
        std::filesystem::permissions(root,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    const ProgramRun run = user.run("corvane", "app", {});
    // Undone before the result is looked at, so the folder can be written and cleared away again
    // whatever the checks say.
    if (mounted)
        ::umount(root.c_str());
    else
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.standardError.starts_with("Corvane cannot start: could not ")) << run.standardError;
    // No closing quote is searched for, since the path named may be the support folder or
    // something below it.
    EXPECT_NE(run.standardError.find("\"" + root.string()), std::string::npos) << run.standardError;
    // Failing to create a lock must not be read as finding it held by another copy.
    EXPECT_EQ(run.standardError.find("already running"), std::string::npos) << run.standardError;
}

TEST(FolderFaultProgram, AHomeTooDeepForASocketAddressStillAnswersHooksAndCommands) {
    CorvaneUser user(R"({"countdownSeconds":2})");
    // Every socket path under this data folder is longer than the 107 bytes a socket address holds.
    const std::filesystem::path data = user.folder / std::string(110, 'd');
    // Built by hand because user.paths() knows nothing of the deeper data folder. The 110 letters
    // and "/Corvane" alone make 118 bytes, and the assertion below confirms that the hook socket's
    // path is past the limit.
    const AppPaths paths(data / "Corvane");
    ASSERT_GT(paths.hookSocket().native().size(), 107u);
    auto environment = user.environment();
    // The application and both clients get this same environment; with different data folders they
    // would look for the sockets in different places.
    environment["XDG_DATA_HOME"] = data.string();
    std::filesystem::create_directories(user.folder / "app");
    testing::StartedProgram application(testing::builtProgram("corvane"), {{}, environment, std::string()},
                                        user.folder / "app");
    testing::eventually([&] { return std::filesystem::exists(paths.controlSocket()); });
    // The wait does not end the test when it runs out, so this does. The long path is no obstacle
    // to exists(): the limit applies to socket addresses, not to file paths.
    ASSERT_TRUE(std::filesystem::exists(paths.controlSocket()));

    // Used in place of user.run(), which has no parameter for the changed environment.
    const auto run = [&](const std::string& program, const std::string& scratch,
                         std::vector<std::string> arguments) {
        std::filesystem::create_directories(user.folder / scratch);
        return testing::runProgram(testing::builtProgram(program),
                                   {std::move(arguments), environment, std::string()}, user.folder / scratch);
    };
    // The two clients cover both ways in: the hook program's self-test first, then a command over
    // the control socket.
    const ProgramRun selfTest = run("corvane-hook", "hook", {"--self-test"});
    EXPECT_EQ(selfTest.status, 0);
    EXPECT_EQ(selfTest.standardOutput, "Corvane is answering hooks.\n");
    const ProgramRun status = run("corvane", "status", {"--worker-status"});
    EXPECT_EQ(status.status, 0) << status.standardError;

    // SIGTERM must lead to an orderly end with status 0; a process killed by the signal would not
    // report that.
    application.signal(SIGTERM);
    EXPECT_EQ(application.wait(testing::hangLimit()).status, 0);
}

} // namespace
} // namespace corvane::folderFaultProgramTests
