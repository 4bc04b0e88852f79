#include "storage/cursor/CursorRegistryEncoder.hpp"

#include "domain/json/Codec.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <type_traits>
#include <utility>

namespace corvane {

std::string CursorRegistryEncoder::encode(const CursorRegistryState& state) {
    // The compact object the JSON writer makes, built member by member in declaration order so
    // that the sessions can be put together from their kept texts.
    std::string text = "{";
    const auto key = [&](std::string_view name) {
        if (text.size() > 1)
            text.push_back(',');
        text += json::write(json::Json(std::string(name)));
        text.push_back(':');
    };
    boost::mp11::mp_for_each<
        boost::describe::describe_members<CursorRegistryState, boost::describe::mod_public>>(
        [&](auto member) {
            const auto& field = state.*member.pointer;
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, std::vector<CursorSessionObservation>>) {
                key(member.name);
                appendSessions(text, field);
            } else if constexpr (json::IsOptional<Field>::value) {
                // An absent optional is left out, as the codec leaves it out.
                if (field) {
                    key(member.name);
                    text += json::encodeText(*field);
                }
            } else {
                key(member.name);
                text += json::encodeText(field);
            }
        });
    text.push_back('}');
    return text;
}

void CursorRegistryEncoder::appendSessions(std::string& text,
                                           const std::vector<CursorSessionObservation>& sessions) {
    Sessions kept;
    kept.reserve(sessions.size());
    text.push_back('[');
    bool first = true;
    for (const CursorSessionObservation& session : sessions) {
        if (!std::exchange(first, false))
            text.push_back(',');
        const std::string& chatKey = session.state.thread.id;
        if (const auto found = sessions_.find(chatKey);
            found != sessions_.end() && found->second.observation == session) {
            text += found->second.text;
            kept.insert(sessions_.extract(found));
            continue;
        }
        EncodedSession encoded{.observation = session, .text = json::encodeText(session)};
        text += encoded.text;
        kept.insert_or_assign(chatKey, std::move(encoded));
    }
    text.push_back(']');
    sessions_ = std::move(kept);
}

} // namespace corvane
