// The command a "#!/usr/bin/env ..." line has env run, and the search path it is looked for on.
#include "platform/process/EnvCommand.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::platform::envCommandTests {
namespace {

TEST(EnvCommand, ReadsTheCommandAndTheSearchPathAsEnvDoes) {
    // Rows that expect this value also check the members it leaves at their defaults: unsetting
    // HOME or assigning LANG must not be reported as a change of the search path.
    const EnvCommand kept{.command = "node"};
    // Flags the path as changed even when it is given std::nullopt, which stands for no PATH at
    // all. "-i" alone gives that, while "-i PATH=/opt/bin" gives "/opt/bin", because the
    // assignment adds to the cleared environment.
    const auto changed = [](const char* command, std::optional<std::string> searchPath) {
        return EnvCommand{.command = command, .searchPathChanged = true, .searchPath = std::move(searchPath)};
    };
    const struct {
        const char* name;
        // All the text after env's own path in one string, as Linux passes it on, so without -S
        // "node --no-warnings" is one name with a space in it.
        std::string argument;
        std::optional<EnvCommand> command;
    } cases[] = {
        {"a plain command", "node", kept},
        {"without -S the rest of the line is one name", "node --no-warnings",
         EnvCommand{.command = "node --no-warnings"}},
        {"-S splits the words", "-S node --no-warnings", kept},
        {"-S joined to its text", "-Snode", kept},
        {"--split-string", "--split-string=node --flag", kept},
        {"options and assignments before the command", "-S -v -u HOME -C /tmp LANG=C node", kept},
        {"a path", "-S ./bin/node", EnvCommand{.command = "./bin/node"}},
        {"PATH set", "-S PATH=/opt/bin node", changed("node", "/opt/bin")},
        {"PATH unset", "-S -u PATH node", changed("node", std::nullopt)},
        {"the environment cleared", "-S -i node", changed("node", std::nullopt)},
        {"the environment cleared by a lone dash", "-S - node", changed("node", std::nullopt)},
        {"cleared, then PATH set", "-S -i PATH=/opt/bin node", changed("node", "/opt/bin")},
        {"a comment after the command", "-S node # the interpreter", kept},
        {"no argument", "", std::nullopt},
        {"only options", "-S -v", std::nullopt},
        {"an option it does not know", "-S --frobnicate node", std::nullopt},
        {"quotes before the command", "-S 'node'", std::nullopt},
        {"a variable before the command", "-S ${NODE}", std::nullopt},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const std::optional<EnvCommand> found = EnvCommand::of(example.argument);
        // Ends the whole test at the first mismatch, so later rows do not run. Once it has passed,
        // a value in found means that example.command holds one too, which the dereferences below
        // need.
        ASSERT_EQ(found.has_value(), example.command.has_value());
        if (found) {
            EXPECT_EQ(found->command, example.command->command);
            EXPECT_EQ(found->searchPathChanged, example.command->searchPathChanged);
            EXPECT_EQ(found->searchPath, example.command->searchPath);
        }
    }
}

} // namespace
} // namespace corvane::platform::envCommandTests
