#ifndef _WIN32

#include <openssl/evp.h>

#include <algorithm>

#include "web/md5_system.h"

namespace tallowin::system_md5 {

bool Digest(std::string_view bytes, std::array<std::uint8_t, 16>& digest) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_md5(), nullptr) != 1 || length != digest.size())
        return false;
    std::copy(out, out + digest.size(), digest.begin());
    return true;
}

}  // namespace tallowin::system_md5

#endif
