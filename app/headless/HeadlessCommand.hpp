#pragma once

#include "app/headless/HeadlessOutput.hpp"
#include "domain/worker/WorkerCommand.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

// One run of the headless client: the worker command its arguments ask for, and what of the
// answer it prints.
struct HeadlessCommand {
    // All of the standard input's bytes, read when a command asks for them.
    using InputSource = std::function<std::string()>;

    WorkerCommand command;
    PrintedField printed = PrintedField::snapshot;

    // Builds the command from the arguments, command word first. A refused word or argument
    // throws Refusal (invalid) with the word's usage text; a command that takes JSON
    // reads the input and decodes it (dates as seconds since 2001), and their failures are thrown
    // as they are. Nothing is sent.
    static HeadlessCommand parse(const std::vector<std::string>& arguments, const InputSource& input);
};

} // namespace corvane
