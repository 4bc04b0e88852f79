#pragma once

#include "domain/worker/ControlReply.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <string>
#include <string_view>

namespace corvane {

// What the headless client prints of the worker's answer: the whole snapshot or one field of it,
// or the fixed acceptance of a work report.
enum class PrintedField { snapshot, cursor, workAssignment, workHistory, accepted, workQueue };

// The printed part for a command word. The word decides, not the command it built, so that
// "--cursor-status" prints the `cursor` field of the same snapshot "--worker-status" prints whole.
PrintedField printedField(std::string_view word);

// One line of compact JSON with the keys of every object in ascending order, ended by a line
// feed; an absent field prints as null. Throws json::EncodingError when the value has no JSON
// form.
std::string printedLine(PrintedField field, const WorkerSnapshot& snapshot);

// The same line for a whole reply: what a command whose snapshot was too large did, and the
// issue saying so.
std::string printedLine(const ControlReply& reply);

} // namespace corvane
