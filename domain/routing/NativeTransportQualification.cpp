/*
 * Builds a delivery test and the texts it is recognised by. `make` fixes the id, and the reply
 * word and message are computed from it on each call instead of being stored, so a test read back
 * from JSON yields the same texts. Reading JSON goes through the stored-thread decoder, writing
 * does not.
 */
#include "domain/routing/NativeTransportQualification.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

#include <string_view>
#include <utility>

namespace corvane {
namespace {
// Changing any of these three pieces also changes the texts computed for tests already stored,
// which would then no longer equal what was delivered.
constexpr std::string_view noncePrefix = "CORVANE-QUALIFIED-";
constexpr std::string_view messageOpening = "Corvane bounded native delivery qualification. Reply exactly ";
constexpr std::string_view messageClosing = ". Use no tools and do no other work.";
} // namespace

NativeTransportQualification NativeTransportQualification::make(const Uuid& accountID, ConversationRef thread,
                                                                std::string fingerprint,
                                                                std::optional<std::string> baselineTurn,
                                                                Date date, IdSource& ids) {
    // `observedTurn` and `accountBinding` are left out and so start absent; the named fields must
    // stay in declaration order to compile.
    return NativeTransportQualification{.id = ids.next(),
                                        .accountID = accountID,
                                        .thread = std::move(thread),
                                        .fingerprint = std::move(fingerprint),
                                        .baselineTurn = std::move(baselineTurn),
                                        .date = date};
}

std::string NativeTransportQualification::nonce() const {
    return std::string(noncePrefix) + id.text();
}

std::string NativeTransportQualification::message() const {
    // The full stop after the reply word belongs to the closing text, not to the word: "Reply
    // exactly CORVANE-QUALIFIED-<id>. Use no tools".
    std::string text(messageOpening);
    text += nonce();
    text += messageClosing;
    return text;
}

namespace json {

Json Codec<NativeTransportQualification>::encode(const NativeTransportQualification& value,
                                                 const Context& context) {
    return RecordCodec<NativeTransportQualification>::encode(value, context);
}

NativeTransportQualification Codec<NativeTransportQualification>::decode(const Json& value,
                                                                         const Context& context) {
    return decodeWithStoredThreads<NativeTransportQualification>(value, context);
}

} // namespace json
} // namespace corvane
