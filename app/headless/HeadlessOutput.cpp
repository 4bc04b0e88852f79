/*
 * Turns a worker's answer into the text the headless client prints. The command word is first
 * mapped to a PrintedField, which then selects the part of the snapshot that goes through the
 * shared encoder settings. Whole replies take the same encoder path without a field.
 */
#include "app/headless/HeadlessOutput.hpp"

#include "domain/json/Codec.hpp"

#include <optional>

namespace corvane {
namespace {

constexpr json::WriteOptions printing{.sortedKeys = true, .finalLineFeed = true};

template <class T>
std::string line(const T& value) {
    return json::encodeText(value, printing);
}

template <class T>
std::string line(const std::optional<T>& value) {
    // The literals here and in the accepted reply bypass the encoder, so they carry the line feed
    // that `finalLineFeed` adds elsewhere.
    return value ? line(*value) : std::string("null\n");
}

} // namespace

PrintedField printedField(std::string_view word) {
    if (word.starts_with("--cursor-"))
        return PrintedField::cursor;
    // The exact words come before the `--worker-work-` prefix they share; tested after it,
    // `--worker-work-report` would print the queue.
    if (word == "--worker-work-current" || word == "--worker-work-assigned")
        return PrintedField::workAssignment;
    if (word == "--worker-work-history")
        return PrintedField::workHistory;
    if (word == "--worker-work-report")
        return PrintedField::accepted;
    if (word.starts_with("--worker-work-"))
        return PrintedField::workQueue;
    return PrintedField::snapshot;
}

std::string printedLine(PrintedField field, const WorkerSnapshot& snapshot) {
    switch (field) {
    case PrintedField::cursor:
        return line(snapshot.cursor);
    case PrintedField::workAssignment:
        return line(snapshot.workAssignment);
    case PrintedField::workHistory:
        return line(snapshot.workHistory);
    case PrintedField::accepted:
        return "{\"accepted\":true}\n";
    case PrintedField::workQueue:
        return line(snapshot.workQueue);
    case PrintedField::snapshot:
        break;
    }
    return line(snapshot);
}

std::string printedLine(const ControlReply& reply) {
    return line(reply);
}

} // namespace corvane
