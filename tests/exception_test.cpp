#include <gtest/gtest.h>

TEST(exception_placeholder, builds) { SUCCEED(); }
