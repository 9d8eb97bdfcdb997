#include <gtest/gtest.h>
TEST(Rtmp, Placeholder) {}
