#include <gtest/gtest.h>
TEST(YouTube, Placeholder) {}
