/*
 * Builds the JSON text of a registry state through one routine that serves both writing and
 * measuring, since its output either appends to a string or only adds up lengths. Chat sessions
 * are copied from the texts kept by the previous call where the observation is unchanged; the
 * other members are encoded anew. Each completed call, a size() included, replaces the kept texts
 * with those of its own state, so measuring a state and then encoding it encodes its sessions
 * once.
 */
#include "storage/cursor/CursorRegistryEncoder.hpp"

#include "domain/json/Codec.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <type_traits>
#include <utility>

namespace corvane {

void CursorRegistryEncoder::Output::append(std::string_view bytes) {
    size += bytes.size();
    if (text)
        text->append(bytes);
}

std::string CursorRegistryEncoder::encode(const CursorRegistryState& state) {
    std::string text;
    encode(state, text);
    return text;
}

void CursorRegistryEncoder::encode(const CursorRegistryState& state, std::string& text) {
    text.clear();
    Output output{.text = &text};
    write(state, output);
}

std::size_t CursorRegistryEncoder::size(const CursorRegistryState& state) {
    Output output;
    write(state, output);
    return output.size;
}

void CursorRegistryEncoder::write(const CursorRegistryState& state, Output& output) {
    // The compact object the JSON writer makes, built member by member in declaration order so
    // that the sessions can be put together from their kept texts.
    output.append("{");
    bool first = true;
    // The comma goes before each key but the first, so a skipped optional leaves no gap: members
    // a, an absent b and c give {"a":1,"c":2}.
    const auto key = [&](std::string_view name) {
        if (!std::exchange(first, false))
            output.append(",");
        output.append(json::write(json::Json(std::string(name))));
        output.append(":");
    };
    boost::mp11::mp_for_each<
        boost::describe::describe_members<CursorRegistryState, boost::describe::mod_public>>(
        [&](auto member) {
            const auto& field = state.*member.pointer;
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, std::vector<CursorSessionObservation>>) {
                key(member.name);
                writeSessions(field, output);
            } else if constexpr (json::IsOptional<Field>::value) {
                // An absent optional is left out, as the codec leaves it out.
                if (field) {
                    key(member.name);
                    output.append(json::encodeText(*field));
                }
            } else {
                key(member.name);
                output.append(json::encodeText(field));
            }
        });
    output.append("}");
}

void CursorRegistryEncoder::writeSessions(const std::vector<CursorSessionObservation>& sessions,
                                          Output& output) {
    Sessions kept;
    kept.reserve(sessions.size());
    output.append("[");
    bool first = true;
    for (const CursorSessionObservation& session : sessions) {
        if (!std::exchange(first, false))
            output.append(",");
        const ConversationRef& chatKey = session.state.thread.id;
        // The chat key only finds the candidate; the whole observation must be equal, or an
        // outdated text would be written.
        if (const auto found = sessions_.find(chatKey);
            found != sessions_.end() && found->second.observation == session) {
            output.append(found->second.text);
            // Extracting moves the entry without copying its text, and it invalidates the
            // iterator, so the text is appended first.
            kept.insert(sessions_.extract(found));
            continue;
        }
        EncodedSession encoded{.observation = session, .text = json::encodeText(session)};
        output.append(encoded.text);
        kept.insert_or_assign(chatKey, std::move(encoded));
    }
    output.append("]");
    // If an encoding throws before this point, the entries already moved are lost with the local
    // map, and the next call just encodes them again.
    sessions_ = std::move(kept);
}

} // namespace corvane
