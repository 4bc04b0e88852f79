/*
 * Builds a throwaway certificate authority and a server certificate signed by it, all in memory
 * with OpenSSL, and keeps them as PEM text. The constructor drives the work: it makes a key, has a
 * certificate issued for it, and turns the results into text once both pairs exist. The authority
 * comes first because the server certificate takes its issuer name, key identifier and signature
 * from it. A failed OpenSSL step throws through require, and the owning pointers release what was
 * made so far.
 */
#include "tests/support/TestCertificate.hpp"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::testing {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void require(bool succeeded, const char* step) {
    if (!succeeded)
        throw std::runtime_error(std::string("Making the test certificate failed: ") + step);
}

Key ellipticKey() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    return key;
}

// The context lets OpenSSL derive values: "hash" is computed from the certificate's own public
// key, and "keyid" is copied from the issuer's subject key identifier. So the public key must be
// set before this runs, and the issuer must already carry its identifier.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed here, before the check below can throw.
    X509_EXTENSION_free(extension);
    require(added == 1, "extension");
}

// A certificate for `key` named `commonName`, issued by `issuer` with `issuerKey` (itself when
// `issuer` is null), carrying the extensions given as (nid, value) pairs.
Certificate issue(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                  const std::vector<std::pair<int, const char*>>& extensions) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* made = certificate.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    require(X509_set_version(made, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(made), serial) == 1, "serial");
    // Offsets are seconds from now: valid from one hour ago, which tolerates a slightly slow
    // clock, until 24 hours ahead.
    require(X509_gmtime_adj(X509_getm_notBefore(made), -3600) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(made), 86400) != nullptr, "validity");
    require(X509_set_pubkey(made, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(made);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1,
            "name");
    // When self-issued, the issuer name is copied from the subject, which must therefore be filled
    // in by now.
    X509* signer = issuer != nullptr ? issuer : made;
    require(X509_set_issuer_name(made, X509_get_subject_name(signer)) == 1, "issuer");
    for (const auto& [nid, value] : extensions)
        addExtension(made, signer, nid, value);
    // Signed last, because the signature covers every field set above. X509_sign returns the
    // signature's length, or zero on failure.
    require(X509_sign(made, issuerKey, EVP_sha256()) > 0, "signature");
    return certificate;
}

template <class Write>
std::string pem(Write write) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    require(bio != nullptr && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied out before it is freed on return.
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pem(X509* certificate) {
    return pem([certificate](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

} // namespace

TestCertificate::TestCertificate() {
    const Key authorityKey = ellipticKey();
    const Certificate authority =
        issue(authorityKey.get(), "Corvane test authority", nullptr, authorityKey.get(), 1,
              {{NID_basic_constraints, "critical,CA:TRUE"},
               {NID_key_usage, "critical,keyCertSign,cRLSign"},
               {NID_subject_key_identifier, "hash"}});
    const Key serverKey = ellipticKey();
    const Certificate server = issue(serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get(), 2,
                                     {{NID_basic_constraints, "critical,CA:FALSE"},
                                      {NID_key_usage, "critical,digitalSignature"},
                                      {NID_ext_key_usage, "serverAuth"},
                                      {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                      {NID_authority_key_identifier, "keyid"}});
    authority_ = pem(authority.get());
    // The server's own certificate goes first and its issuer after it, the order TLS expects of a
    // chain.
    server_.certificateChain = pem(server.get()) + authority_;
    server_.privateKey = pem([&serverKey](BIO* bio) {
        // A null cipher writes the key unencrypted, so loading it needs no passphrase.
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

} // namespace corvane::testing
