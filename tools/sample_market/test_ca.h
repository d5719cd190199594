#pragma once
// A throw-away certificate authority for local HTTPS servers (sample market, tests).

#include <string>
#include <vector>

namespace market {

struct TestAuthority {
    std::string caCertPem;
    std::string serverCertPem;
    std::string serverKeyPem;
};

// A new authority and a server certificate it signed for the given names ("127.0.0.1", "localhost");
// IP addresses go into the certificate as IP entries. Empty texts when OpenSSL fails.
TestAuthority MakeTestAuthority(const std::vector<std::string>& names);

}  // namespace market
