#include <gtest/gtest.h>

TEST(destroy_placeholder, builds) { SUCCEED(); }
