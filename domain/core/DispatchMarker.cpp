/*
 * Writes an id as a marker line ahead of a message and reads it back from there. Writer and reader
 * use the same opening and closing, so the two must change together.
 */
#include "domain/core/DispatchMarker.hpp"

namespace corvane {

std::string DispatchMarker::line(const Uuid& dispatchID) {
    std::string text(opening);
    text += dispatchID.text();
    text += closing;
    return text;
}

std::string DispatchMarker::marked(const Uuid& dispatchID, std::string_view message) {
    std::string text = line(dispatchID);
    text += '\n';
    text += message;
    return text;
}

std::optional<Uuid> DispatchMarker::dispatchID(std::string_view message) {
    // Only line feeds are skipped; a space before the marker makes the message unmarked.
    const std::size_t start = message.find_first_not_of('\n');
    if (start == std::string_view::npos)
        return std::nullopt;
    std::string_view first = message.substr(start);
    // Without a line feed, find gives npos and substr keeps the whole rest.
    first = first.substr(0, first.find('\n'));
    if (!first.starts_with(opening) || !first.ends_with(closing))
        return std::nullopt;
    return Uuid::parse(first.substr(opening.size(), first.size() - opening.size() - closing.size()));
}

} // namespace corvane
