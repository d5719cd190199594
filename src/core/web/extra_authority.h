#pragma once
// The extra certificate authority of TALLOWIN_CA_FILE, trusted in addition to the system's: OpenSSL adds it to the
// store curl built (extra_authority_openssl.cpp); Schannel verifies against the system's roots and it together
// (extra_authority_win.cpp). Verification stays on either way.

#include <curl/curl.h>

#include <string>

namespace tallowin {

// `pem` must outlive every transfer of `easy` until its options are reset.
void TrustExtraAuthority(CURL* easy, const std::string& pem);

}  // namespace tallowin
