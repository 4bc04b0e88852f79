#pragma once

#include "domain/core/Refusal.hpp"

namespace corvane {

// The former name of the refusal, kept while its uses move over.
using ContinuationFailure = Refusal;

} // namespace corvane
