#include "domain/routing/NativeSessionReference.hpp"

#include "domain/text/Split.hpp"

namespace corvane {
namespace {
constexpr std::string_view keyPrefix = "agent";
} // namespace

std::string NativeSessionReference::key() const {
    std::string key(keyPrefix);
    key += ':';
    key += enumText(product);
    key += ':';
    key += enumText(surface);
    key += ':';
    key += accountID.lowercaseText();
    key += ':';
    key += reservationID.lowercaseText();
    return key;
}

std::optional<NativeSessionReference> NativeSessionReference::parse(std::string_view text) {
    const auto pieces = text::splitKeepingEmpty(text, ':');
    if (pieces.size() != 5 || pieces[0] != keyPrefix)
        return std::nullopt;
    const auto product = enumFromText<AgentProduct>(pieces[1]);
    const auto surface = enumFromText<AgentExecutionSurface>(pieces[2]);
    const auto accountID = Uuid::parse(pieces[3]);
    const auto reservationID = Uuid::parse(pieces[4]);
    if (!product || !surface || !accountID || !reservationID)
        return std::nullopt;
    return NativeSessionReference{*product, *surface, *accountID, *reservationID};
}

} // namespace corvane
