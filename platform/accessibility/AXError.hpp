#pragma once

#include <cstdint>

// The result codes of Accessibility requests: 0 for success, a negative code for each kind of
// failure. Callers pass them on in decimal in their texts, so they keep the platform's values.
namespace corvane::platform::axError {

using Code = std::int32_t;

inline constexpr Code success = 0;
inline constexpr Code failure = -25200;
inline constexpr Code illegalArgument = -25201;
inline constexpr Code invalidElement = -25202; // the element no longer exists
inline constexpr Code cannotComplete = -25204; // the application did not answer in time, or at all
inline constexpr Code attributeUnsupported = -25205;
inline constexpr Code actionUnsupported = -25206;
inline constexpr Code notImplemented = -25208;
inline constexpr Code apiDisabled = -25211; // this process is not trusted for Accessibility
inline constexpr Code noValue = -25212;

} // namespace corvane::platform::axError
