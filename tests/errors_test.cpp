#include <gtest/gtest.h>

TEST(errors_placeholder, builds) { SUCCEED(); }
