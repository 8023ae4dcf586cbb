#include <gtest/gtest.h>

TEST(pool_placeholder, builds) { SUCCEED(); }
