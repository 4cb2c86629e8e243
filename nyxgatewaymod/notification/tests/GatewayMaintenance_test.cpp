// The maintenance loop that runs the history purge: purges at each interval, none before
// the first interval has passed, and none once the stop event is set.
#include "GatewayMaintenance.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "ScopedHandle.h"

TEST(MaintenanceLoop, PurgesOncePerIntervalUntilStopped)
{
    struct Case {
        const char* name;
        LONGLONG interval;
        int stopAfter;  // purges before the purge itself sets the stop event; 0: set before the start
        int expected;
    };
    const Case cases[] = {
        {"stopped at the third purge", 10000 /* 1 ms */, 3, 3},
        {"stopped before the first interval", 60 * MAINTENANCE_UNITS_PER_MINUTE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelHandle stop(CreateEventA(NULL, TRUE, FALSE, NULL));
        if (c.stopAfter == 0)
            SetEvent(stop.Get());
        int purges = 0;
        EXPECT_TRUE(RunMaintenanceLoop(stop.Get(), c.interval, [&] {
            if (++purges == c.stopAfter)
                SetEvent(stop.Get());
        }));
        EXPECT_EQ(c.expected, purges);
    }
}

TEST(MaintenanceLoop, TheFirstPurgeWaitsForOneInterval)
{
    // With an hour's interval and the stop set from another thread a moment later, the loop
    // must end without purging.
    KernelHandle stop(CreateEventA(NULL, TRUE, FALSE, NULL));
    std::thread stopper([&stop] {
        Sleep(50);
        SetEvent(stop.Get());
    });
    int purges = 0;
    EXPECT_TRUE(RunMaintenanceLoop(stop.Get(), 60 * MAINTENANCE_UNITS_PER_MINUTE, [&] { ++purges; }));
    EXPECT_EQ(0, purges);
    stopper.join();
}
