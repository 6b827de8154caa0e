#include "core/conversions.h"
#include <gtest/gtest.h>
TEST(Conversions, Placeholder) { EXPECT_EQ(kovira::numtext(0.01), "0.01"); }
