#include <gtest/gtest.h>
TEST(Paltalk, Placeholder) {}
