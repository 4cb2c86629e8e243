/*
 * Checks CMonitorList against the real displays of the machine it runs on, so it tests relations
 * between rectangles instead of fixed sizes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "MonitorList.h"

namespace {

TEST(MonitorList, TheDisplaysMonitorsAndWorkArea)
{
    CMonitorList list;
    ASSERT_FALSE(list.Monitors().empty());
    EXPECT_LE(list.Monitors().size(), CMonitorList::MAX_MONITORS);
    EXPECT_TRUE(list.MirrorDeviceName().empty());  // no mirror driver here
    RECT screen = list.VirtualScreen();
    EXPECT_GT(screen.right, 0);   // width
    EXPECT_GT(screen.bottom, 0);  // height
    for (const MonitorEntry& m : list.Monitors()) {
        EXPECT_GT(m.rc.right, m.rc.left);
        EXPECT_GT(m.rc.bottom, m.rc.top);
        EXPECT_GE(m.rc.left, screen.left);
        // The screen's right holds a width, so the edge is left plus right: -1920 and 3840 give
        // 1920.
        EXPECT_LE(m.rc.right, screen.left + screen.right);
    }
    RECT work = list.PlacementWorkArea();
    EXPECT_GT(work.right, work.left);
    EXPECT_GT(work.bottom, work.top);
    EXPECT_LE(work.right - work.left, screen.right);
}

}  // namespace
