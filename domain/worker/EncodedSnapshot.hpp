#pragma once

#include "domain/worker/WorkerSnapshot.hpp"

#include <string>

namespace corvane {

struct HistoryBound;

// A worker snapshot with the text of its JSON form, encoded once: what measured the text to bound
// the snapshot hands the same bytes on to be sent.
class EncodedSnapshot {
public:
    // Encodes the snapshot.
    explicit EncodedSnapshot(WorkerSnapshot snapshot);

    const WorkerSnapshot& snapshot() const& { return snapshot_; }
    WorkerSnapshot snapshot() && { return std::move(snapshot_); }
    // What json::encodeText writes of the snapshot.
    const std::string& text() const { return text_; }

private:
    // The bound puts the text together from the texts it measured the snapshot's parts by.
    friend struct HistoryBound;
    EncodedSnapshot(WorkerSnapshot snapshot, std::string text)
        : snapshot_(std::move(snapshot))
        , text_(std::move(text)) {}

    WorkerSnapshot snapshot_;
    std::string text_;
};

} // namespace corvane
