/*
 * Checks the process-wide size, cookie and request-time limits. It covers their defaults, that the
 * setters replace them, and that LoadEndpoints reads cookie caps and a request time from the
 * limits section. Every test saves the current values and restores them at its end, because later
 * tests in the same process compare against these defaults.
 */
#include "web/limits.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/endpoints.h"
#include "support.h"

TEST(SizeLimits, DefaultsAndChanges) {
    const tallowin::SizeLimits before = tallowin::CurrentSizeLimits();
    // Pages are held by five workers at once: their limit is far below the one for pictures and inflated data.
    EXPECT_EQ(before.maxBodyBytes, 8u * 1024 * 1024);
    EXPECT_EQ(before.maxPictureBytes, 20u * 1024 * 1024);
    EXPECT_EQ(before.maxInflatedBytes, 64u * 1024 * 1024);
    // All three fields are given here, so each read-back value comes from this call.
    tallowin::SetSizeLimits({.maxBodyBytes = 100, .maxInflatedBytes = 200, .maxPictureBytes = 300});
    EXPECT_EQ(tallowin::CurrentSizeLimits().maxBodyBytes, 100u);
    EXPECT_EQ(tallowin::CurrentSizeLimits().maxInflatedBytes, 200u);
    EXPECT_EQ(tallowin::CurrentSizeLimits().maxPictureBytes, 300u);
    tallowin::SetSizeLimits(before);
}

TEST(CookieLimits, BrowsersCapsByDefaultAndCanBeChanged) {
    const tallowin::CookieLimits before = tallowin::CurrentCookieLimits();
    EXPECT_EQ(before.perDomain, 180u);
    EXPECT_EQ(before.inAll, 3000u);
    tallowin::SetCookieLimits({.perDomain = 5, .inAll = 7});
    EXPECT_EQ(tallowin::CurrentCookieLimits().inAll, 7u);
    tallowin::SetCookieLimits(before);
}

TEST(RequestTimeLimit, FiveMinutesByDefaultAndCanBeChanged) {
    // This holds only while every earlier test that changes the limit puts
    // kDefaultRequestTimeLimit back, as the two here do.
    EXPECT_EQ(tallowin::CurrentRequestTimeLimit(), std::chrono::minutes(5));
    tallowin::SetRequestTimeLimit(std::chrono::seconds(9));
    EXPECT_EQ(tallowin::CurrentRequestTimeLimit(), std::chrono::seconds(9));
    tallowin::SetRequestTimeLimit(tallowin::kDefaultRequestTimeLimit);
}

TEST(LoadEndpoints, AppliesCookieCapsAndTheRequestTimeLimit) {
    const tallowin::CookieLimits before = tallowin::CurrentCookieLimits();
    testing_support::TempRunDir run;
    std::filesystem::create_directories(run.path() / "options");
    // MaxCookies=x cannot be read and leaves the total cap as it was. MaxRequestSeconds is in
    // seconds, so 20 becomes a 20-second limit.
    ASSERT_TRUE(testing_support::WriteFileBytes(tallowin::EndpointsFilePath(run.str()),
                                                "[limits]\r\nMaxCookiesPerDomain=50\r\nMaxCookies=x\r\n"
                                                "MaxRequestSeconds=20\r\n"));
    tallowin::LoadEndpoints(run.str());
    EXPECT_EQ(tallowin::CurrentCookieLimits().perDomain, 50u);
    EXPECT_EQ(tallowin::CurrentCookieLimits().inAll, before.inAll);
    EXPECT_EQ(tallowin::CurrentRequestTimeLimit(), std::chrono::seconds(20));
    tallowin::SetCookieLimits(before);
    tallowin::SetRequestTimeLimit(tallowin::kDefaultRequestTimeLimit);
}
