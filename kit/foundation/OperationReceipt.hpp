#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/Uuid.hpp"

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The record of one finished file operation, for showing and keeping. Its JSON form keys the
// fields by name, writes the enumerations as their raw texts and leaves absent labels and byte
// counts out; decoding keeps what it reads.
struct OperationReceipt {
    // Cases whose raw texts are words of the language carry a trailing "_".
    enum class Action { transfer, sync, import_, export_, delete_, rename, move, download, proof };
    BOOST_DESCRIBE_NESTED_ENUM(Action, transfer, sync, import_, export_, delete_, rename, move, download,
                               proof)
    enum class Outcome { succeeded, failed, cancelled, pending };
    BOOST_DESCRIBE_NESTED_ENUM(Outcome, succeeded, failed, cancelled, pending)
    enum class Route { localDevice, localNetwork, iCloud, smb, peerToPeer, fileProvider, unknown };
    BOOST_DESCRIBE_NESTED_ENUM(Route, localDevice, localNetwork, iCloud, smb, peerToPeer, fileProvider,
                               unknown)

    static constexpr std::array allActions{Action::transfer, Action::sync,     Action::import_,
                                           Action::export_,  Action::delete_,  Action::rename,
                                           Action::move,     Action::download, Action::proof};

    Uuid id;
    Action action = Action::transfer;
    Outcome outcome = Outcome::pending;
    Route route = Route::unknown;
    Date occurredAt;
    std::optional<std::string> sourceLabel;      // where from, for display
    std::optional<std::string> destinationLabel; // where to, for display
    std::int64_t itemCount = 0;
    std::optional<std::int64_t> byteCount;   // when known
    std::string summary;                     // one line
    std::vector<std::string> redactedFields; // names of fields whose content was withheld

    // A receipt of the given fields, except that an item count below 0 is stored as 0. (Decoding
    // and direct initialisation keep what they are given.)
    static OperationReceipt make(OperationReceipt fields);

    // True when any field was withheld, even one whose name is empty.
    bool isRedacted() const { return !redactedFields.empty(); }

    friend bool operator==(const OperationReceipt&, const OperationReceipt&) = default;
};
BOOST_DESCRIBE_STRUCT(OperationReceipt, (),
                      (id, action, outcome, route, occurredAt, sourceLabel, destinationLabel, itemCount,
                       byteCount, summary, redactedFields))

template <>
struct EnumRawTexts<OperationReceipt::Action> {
    static constexpr std::string_view texts[] = {"transfer", "sync", "import",   "export", "delete",
                                                 "rename",   "move", "download", "proof"};
};

} // namespace corvane
