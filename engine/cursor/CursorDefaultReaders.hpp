#pragma once

#include "engine/cursor/CursorBackendClosures.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <stop_token>

namespace corvane {

// The Cursor backend's own ways of reaching Cursor where its owner passes none: the installation's
// readers (run on the thread pool, never on the backend's strand), drivers that refuse as on a
// system without Cursor's desktop automation.
class CursorDefaultReaders {
public:
    // `stop` ends the readers' programs once the backend shuts down; the chat stores are read for
    // the sessions of `owner`, the user's id.
    CursorDefaultReaders(CursorInstallation installation, boost::asio::any_io_executor pool,
                         std::stop_token stop, std::uint32_t owner);

    // The closures with every empty one that has a default filled in.
    CursorBackendClosures completed(CursorBackendClosures closures) const;

private:
    CursorInstallation installation_;
    boost::asio::any_io_executor pool_;
    std::stop_token stop_;
    std::uint32_t owner_;
};

} // namespace corvane
