#include "domain/routing/ScopedCodexThread.hpp"

#include "domain/text/Split.hpp"
#include "domain/text/Text.hpp"

namespace corvane {
namespace {
constexpr std::string_view keyPrefix = "codex-context";
} // namespace

ScopedCodexThread ScopedCodexThread::make(const Uuid& accountID, std::string_view nativeID) {
    return ScopedCodexThread{accountID, text::lowercased(nativeID)};
}

std::string ScopedCodexThread::key() const {
    std::string key(keyPrefix);
    key += ':';
    key += accountID.lowercaseText();
    key += ':';
    key += text::lowercased(nativeID);
    return key;
}

std::optional<ScopedCodexThread> ScopedCodexThread::parse(std::string_view text) {
    const auto pieces = text::splitKeepingEmpty(text, ':');
    if (pieces.size() != 3 || pieces[0] != keyPrefix)
        return std::nullopt;
    const auto accountID = Uuid::parse(pieces[1]);
    if (!accountID || !Uuid::parse(pieces[2]))
        return std::nullopt;
    return make(*accountID, pieces[2]);
}

} // namespace corvane
