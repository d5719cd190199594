/*
 * Windows build of system_md5::Digest on CNG. It opens the MD5 provider once per process, creates
 * a hash object per call, feeds the bytes in pieces and finishes into the 16-byte digest. Any
 * failing call makes it return false.
 */
#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <climits>

#include "web/md5_system.h"

namespace tallowin::system_md5 {

bool Digest(std::string_view bytes, std::array<std::uint8_t, 16>& digest) {
    // One provider for the process: opening one is the slow part, and a provider may be shared between threads.
    static const BCRYPT_ALG_HANDLE provider = [] {
        // A failed open is kept as null, so every later call returns false without trying again.
        BCRYPT_ALG_HANDLE opened = nullptr;
        return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ? opened
                                                                                                      : nullptr;
    }();
    if (provider == nullptr)
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        return false;
    bool ok = true;
    std::string_view rest = bytes;
    while (ok && !rest.empty()) {
        // BCryptHashData takes a ULONG length, so input goes in pieces of at most ULONG_MAX / 2
        // bytes; with a 32-bit ULONG a 5 GiB input takes three pieces. Empty input skips the loop
        // and yields the digest of no bytes.
        const ULONG part = static_cast<ULONG>(std::min<std::size_t>(rest.size(), ULONG_MAX / 2));
        ok = BCRYPT_SUCCESS(
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), part, 0));
        rest.remove_prefix(part);
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    // Reached on success and on failure alike once the hash object exists, so it is always
    // released.
    BCryptDestroyHash(hash);
    return ok;
}

}  // namespace tallowin::system_md5

#endif
