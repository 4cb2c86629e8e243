#include <gtest/gtest.h>
#include "zorbassert.h"

TEST(AssertLog, ReturnsToCaller) {
    AssertLog("x == 1", "C:\\src\\file.cpp", 10);
    SUCCEED();
}
