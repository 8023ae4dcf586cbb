#include <gtest/gtest.h>

TEST(text_placeholder, builds) { SUCCEED(); }
