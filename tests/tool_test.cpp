#include <gtest/gtest.h>

TEST(tool_placeholder, builds) { SUCCEED(); }
