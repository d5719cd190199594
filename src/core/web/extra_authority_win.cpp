#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <map>
#include <memory>
#include <mutex>

#include "web/extra_authority.h"

namespace tallowin {
namespace {

// Schannel takes a CA file only as the whole set of trusted roots: the system's roots, written out once, with the
// extra authority after them keep the system's trust and add to it.
std::string SystemRootsPem() {
    std::string pem;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
        return pem;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        DWORD size = 0;
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, nullptr,
                                  &size))
            continue;
        std::string text(size, '\0');
        if (CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, text.data(),
                                 &size)) {
            text.resize(size);
            pem += text;
        }
    }
    CertCloseStore(store, 0);
    return pem;
}

const std::string& BundleFor(const std::string& extra) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const std::string>> bundles;
    std::lock_guard lock(mutex);
    auto& bundle = bundles[extra];
    if (!bundle)
        bundle = std::make_unique<const std::string>(SystemRootsPem() + "\n" + extra);
    return *bundle;
}

}  // namespace

void TrustExtraAuthority(CURL* easy, const std::string& pem) {
    const std::string& bundle = BundleFor(pem);
    curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

}  // namespace tallowin

#endif
