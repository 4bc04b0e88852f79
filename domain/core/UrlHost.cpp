/*
 * Parses the text as a URI reference and returns a copy of its host, which stays valid after the
 * caller's text is gone.
 */
#include "domain/core/UrlHost.hpp"

#include <boost/url/parse.hpp>

namespace corvane {

std::optional<std::string> urlHost(std::string_view text) {
    const auto url = boost::urls::parse_uri_reference(text);
    if (!url || !url->has_authority())
        return std::nullopt;
    const auto host = url->encoded_host_address();
    if (host.empty())
        return std::nullopt;
    return std::string(host);
}

} // namespace corvane
