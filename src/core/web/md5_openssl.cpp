#ifndef _WIN32

#include <openssl/evp.h>

#include <algorithm>

#include "web/md5_system.h"

namespace tallowin::system_md5 {

bool Digest(std::string_view bytes, std::array<std::uint8_t, 16>& digest) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Fetched once: EVP_md5() makes every digest look its implementation up again, under the provider's locks.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (md5 == nullptr || EVP_Digest(bytes.data(), bytes.size(), out, &length, md5, nullptr) != 1 ||
        length != digest.size())
        return false;
    std::copy(out, out + digest.size(), digest.begin());
    return true;
}

}  // namespace tallowin::system_md5

#endif
