#include <gtest/gtest.h>

TEST(passes_placeholder, builds) { SUCCEED(); }
