#pragma once

#include "tests/support/LoopbackHttpServer.hpp"

#include <string>

namespace corvane::testing {

// A certificate authority made afresh for one test run and a server certificate it issued for
// 127.0.0.1 (and "localhost"), valid for a day, so that a stand-in can serve HTTPS to a real
// client that is told to trust only this authority. Nothing is read from or written to disk.
class TestCertificate {
public:
    TestCertificate();

    // The authority's certificate, PEM, for the client's trust store.
    const std::string& authority() const { return authority_; }
    // The server's certificate chain and key, for LoopbackHttpServer.
    const TlsIdentity& server() const { return server_; }

private:
    std::string authority_;
    TlsIdentity server_;
};

} // namespace corvane::testing
