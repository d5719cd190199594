#ifndef _WIN32

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "web/extra_authority.h"

namespace tallowin {
namespace {

// Adds the extra authority to the trust store curl built from the system's bundle; CURLOPT_CAINFO would
// replace that bundle instead.
CURLcode AddExtraAuthority(CURL*, void* sslContext, void* user) {
    const auto* pem = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    if (store == nullptr || bio == nullptr) {
        BIO_free(bio);
        return CURLE_OK;
    }
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);  // an authority already present is refused harmlessly
        X509_free(cert);
    }
    ERR_clear_error();
    BIO_free(bio);
    return CURLE_OK;
}

}  // namespace

void TrustExtraAuthority(CURL* easy, const std::string& pem) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, AddExtraAuthority);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &pem);
}

}  // namespace tallowin

#endif
