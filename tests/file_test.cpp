#include <gtest/gtest.h>

TEST(file_placeholder, builds) { SUCCEED(); }
