/*
 * Checks that the root class can be looked up by name.
 */
#include <gtest/gtest.h>
#include "objc/define.h"
TEST(Smoke, RootExists) { EXPECT_NE(objc_getClass("NSObject"), nullptr); }
