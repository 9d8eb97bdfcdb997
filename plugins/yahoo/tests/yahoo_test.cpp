#include <gtest/gtest.h>
TEST(Yahoo, Placeholder) {}
