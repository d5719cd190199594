#include "web/limits.h"

#include <gtest/gtest.h>

TEST(SizeLimits, DefaultIs64MiBAndCanBeChanged) {
    const tallowin::SizeLimits before = tallowin::CurrentSizeLimits();
    EXPECT_EQ(before.maxBodyBytes, 64u * 1024 * 1024);
    tallowin::SetSizeLimits({100, 200});
    EXPECT_EQ(tallowin::CurrentSizeLimits().maxInflatedBytes, 200u);
    tallowin::SetSizeLimits(before);
}
