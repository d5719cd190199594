/*
 * Creates a self-signed P-256 authority and one server certificate it signs, then returns both
 * certificates and the server key as PEM text. Each OpenSSL object sits in a unique_ptr whose
 * Deleter calls the matching free function, so every early return releases what was made. NewCert
 * fills the common fields, and AddExtension adds X509v3 extensions against an issuer.
 * MakeTestAuthority sets the issuer names and extensions before signing, since the signature
 * covers them.
 */
#include "test_ca.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace market {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Every market of every test makes two keys: a P-256 key takes a fraction of a millisecond where an RSA key
// took a few hundred.
KeyPtr NewKey() {
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Giving the context both issuer and subject lets "hash" derive a subject key id and lets
    // "keyid:always" copy the issuer's.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so the extension made here is freed either way.
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr NewCert(EVP_PKEY* key, const std::string& commonName, long serial) {
    CertPtr cert(X509_new());
    // The value 2 means X.509 v3, since versions count from zero.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // The certificate is valid from an hour ago to thirty days ahead, which tolerates small clock
    // differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

std::string CertPem(X509* cert) {
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string KeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
    // With no cipher and no password, the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

bool IsIpAddress(const std::string& name) {
    // Sixteen bytes holds an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

TestAuthority MakeTestAuthority(const std::vector<std::string>& names) {
    KeyPtr caKey = NewKey();
    KeyPtr serverKey = NewKey();
    if (!caKey || !serverKey)
        return {};

    CertPtr ca = NewCert(caKey.get(), "Tallowin Test Authority", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // The server's keyid:always authority key identifier later copies the CA's subject key
    // identifier added here. Any failed extension or signature returns empty texts.
    if (!AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
        return {};
    }

    // Without names, the common name falls back to localhost and no subject-alternative-name
    // extension is added.
    CertPtr server = NewCert(serverKey.get(), names.empty() ? "localhost" : names.front(), 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    std::string altNames;
    for (const std::string& name : names) {
        if (!altNames.empty())
            altNames += ",";
        altNames += (IsIpAddress(name) ? "IP:" : "DNS:") + name;
    }
    if (!AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        (!altNames.empty() && !AddExtension(server.get(), ca.get(), NID_subject_alt_name, altNames)) ||
        X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
        return {};
    }
    return {CertPem(ca.get()), CertPem(server.get()), KeyPem(serverKey.get())};
}

}  // namespace market
