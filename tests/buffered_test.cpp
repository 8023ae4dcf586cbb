#include <gtest/gtest.h>

TEST(buffered_placeholder, builds) { SUCCEED(); }
