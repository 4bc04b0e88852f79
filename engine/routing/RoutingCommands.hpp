#pragma once

#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingSnapshot.hpp"

namespace corvane {

// Applies one of the user's routing commands to `state`, which the caller then validates and
// stores; a refusal (Refusal `invalid`) may leave `state` half changed, so callers
// pass a copy. Edits carrying the value the user started from (`expected`) are refused when the
// stored value changed in between. The task and native context cases belong to the application
// runtime and are always refused here.
void applyRoutingCommand(RoutingSnapshot& state, const RoutingCommand& command);

} // namespace corvane
