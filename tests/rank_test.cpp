#include <gtest/gtest.h>

TEST(rank_placeholder, builds) { SUCCEED(); }
