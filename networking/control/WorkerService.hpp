#pragma once

#include <string_view>

// The retired background worker of earlier releases, which this release stops while retiring it.
namespace corvane::WorkerService {

// The old launch agent's label and the name of its inter-process service.
inline constexpr std::string_view name = "com.mirelund.corvane.worker";
// The file name of the old agent's property list.
inline constexpr std::string_view plist = "com.mirelund.corvane.worker.plist";

} // namespace corvane::WorkerService
