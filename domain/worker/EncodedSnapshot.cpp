/*
 * Pairs a snapshot with its JSON text.
 */
#include "domain/worker/EncodedSnapshot.hpp"

#include "domain/json/Codec.hpp"

#include <utility>

namespace corvane {

// snapshot_ is declared before text_, so it is already filled when encoded here.
EncodedSnapshot::EncodedSnapshot(WorkerSnapshot snapshot)
    : snapshot_(std::move(snapshot))
    , text_(json::encodeText(snapshot_)) {}

} // namespace corvane
