#include <gtest/gtest.h>
#include <httplib.h>

#include "market.h"
#include "support.h"

namespace {

TEST(SampleMarket, ServesHttpAndHttpsOnLoopbackAndWritesEndpoints) {
    market::SampleMarket server;
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.HostPort().rfind("127.0.0.1:", 0), 0u);

    httplib::SSLClient client("127.0.0.1", server.HttpsPort());
    client.set_ca_cert_path(server.CaFile().c_str());
    client.enable_server_certificate_verification(true);
    const auto answer = client.Get("/no-such-page");
    ASSERT_TRUE(answer) << "TLS handshake against the test authority failed";
    EXPECT_EQ(answer->status, 404);

    testing_support::TempDir home;
    ASSERT_TRUE(server.WriteEndpointsFile(home.str()));
    const std::string endpoints = testing_support::ReadFileBytes(home.path() / "options" / "endpoints.ini");
    EXPECT_NE(endpoints.find("TaobaoItemHost=" + server.HostPort() + "\r\n"), std::string::npos);
}

TEST(SampleMarket, FaultsAnswerInsteadOfTheRoute) {
    market::MarketOptions options;
    options.https = false;
    market::SampleMarket server(options);
    ASSERT_TRUE(server.Start());
    httplib::Response response;
    server.State().SetFault("k", market::Fault::ErrorPage);
    EXPECT_TRUE(server.State().Delay("k", response));
    EXPECT_EQ(response.status, 500);
    EXPECT_FALSE(server.State().Delay("other", response));
}

}  // namespace
