#pragma once

#include "domain/core/PathCanonicaliser.hpp"
#include "domain/cursor/CursorCLIPreparation.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"
#include "domain/cursor/CursorDispatchIntent.hpp"
#include "domain/cursor/CursorSessionObservation.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Everything the Cursor side remembers across restarts: the bound account, the versions each way
// of working was qualified on, the last observation of every chat, the included-usage
// qualification, every dispatch intent and the reservations of new chats. A new state (for an
// owner and a data root) holds none of these.
struct CursorRegistryState {
    static constexpr std::string_view invalidOwnership = "Cursor observation ownership is invalid";

    std::int64_t version = 1; // the store accepts only 1
    std::uint32_t owner = 0;  // the local user whose Cursor data this describes
    std::string dataRoot;     // Cursor's data folder
    std::optional<std::string> authorizedAccountID{};
    std::vector<CursorSessionObservation> sessions{}; // at most one per chat key
    std::optional<std::string> cliDeliveryVersion{};
    std::optional<std::string> desktopDeliveryVersion{};
    std::optional<std::string> desktopDeliveryReceiptVersion{};
    std::optional<std::string> cliApprovalVersion{};
    std::optional<std::string> desktopApprovalVersion{};
    std::optional<CursorUsageQualification> usageQualification{};
    std::vector<CursorDispatchIntent> dispatches{}; // appended before each send, never replayed
    std::optional<std::vector<CursorCLIPreparation>> preparations{};
    std::optional<std::vector<CursorDesktopPreparation>> desktopPreparations{};

    // Binds the account to work with. Binding another account than the bound one (or any when
    // none is bound) first clears every qualified version and the usage qualification: all of it
    // must be qualified again for the new account.
    void bind(std::string accountID);

    // Records a hook observation of a chat, replacing the chat's earlier one (matched by the
    // chat's key, the thread id).
    void record(CursorSessionObservation observation);

    // Checks what the registry store requires of a state it loads or saves for this owner and
    // data root, and throws Refusal (invalid) with CursorUsageQualification::invalid
    // or invalidOwnership at the first breach: version 1 and the same owner and data root;
    // sessions, dispatches and reservations that belong to them, within their bounds and with
    // distinct ids; and a usage qualification of the bound account. `canonical` tells whether a
    // reservation's workspace is stored in canonical form.
    void validate(std::uint32_t expectedOwner, std::string_view expectedDataRoot,
                  const PathCanonicaliser& canonical) const;

    friend bool operator==(const CursorRegistryState&, const CursorRegistryState&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorRegistryState, (),
                      (version, owner, dataRoot, authorizedAccountID, sessions, cliDeliveryVersion,
                       desktopDeliveryVersion, desktopDeliveryReceiptVersion, cliApprovalVersion,
                       desktopApprovalVersion, usageQualification, dispatches, preparations,
                       desktopPreparations))

} // namespace corvane
