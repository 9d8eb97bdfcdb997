#include <gtest/gtest.h>
TEST(Bittorrent, Builds) {}
