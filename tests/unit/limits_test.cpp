#include "web/limits.h"

#include <gtest/gtest.h>

TEST(SizeLimits, DefaultsAndChanges) {
    const tallowin::SizeLimits before = tallowin::CurrentSizeLimits();
    // Pages are held by five workers at once: their limit is far below the one for pictures and inflated data.
    EXPECT_EQ(before.maxBodyBytes, 8u * 1024 * 1024);
    EXPECT_EQ(before.maxPictureBytes, 32u * 1024 * 1024);
    EXPECT_EQ(before.maxInflatedBytes, 64u * 1024 * 1024);
    tallowin::SetSizeLimits({.maxBodyBytes = 100, .maxInflatedBytes = 200, .maxPictureBytes = 300});
    EXPECT_EQ(tallowin::CurrentSizeLimits().maxBodyBytes, 100u);
    EXPECT_EQ(tallowin::CurrentSizeLimits().maxInflatedBytes, 200u);
    EXPECT_EQ(tallowin::CurrentSizeLimits().maxPictureBytes, 300u);
    tallowin::SetSizeLimits(before);
}
