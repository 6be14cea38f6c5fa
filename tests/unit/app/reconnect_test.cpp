// When the program tries again to reach a service it lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reconnect.hpp"

namespace {

using olvary::ReconnectSchedule;
using ms = std::chrono::milliseconds;

// Each row replays its events on a fresh schedule. lost and failed return the wait before the next
// attempt, and connected is called only for its effect. The wait is 500 * 2^n ms after n failures,
// so the fifth failure gives 16000, and later failures stay at that cap. A lost call while already
// trying answers the current wait again, as 2000 in the fourth row, and connecting starts the next
// loss at 500 ms.
TEST(ReconnectSchedule, WaitsGrowFromHalfASecondToSixteenSecondsAndStartOverOnAConnection) {
    // l: lost, f: an attempt failed, c: connected; the waits answered.
    struct Case {
        const char* name;
        std::string events;
        std::vector<long> waits;
    };
    const Case cases[] = {
        {"first attempt works", "lc", {500}},
        {"doubling", "lfffff", {500, 1000, 2000, 4000, 8000, 16000}},
        {"never more than 16 s, never giving up", "lffffffffff",
         {500, 1000, 2000, 4000, 8000, 16000, 16000, 16000, 16000, 16000, 16000}},
        {"a second loss report while trying changes nothing", "lfflf", {500, 1000, 2000, 2000, 4000}},
        {"a connection starts over", "lfffclf", {500, 1000, 2000, 4000, 500, 1000}},
    };
    for (const auto& c : cases) {
        ReconnectSchedule s;
        std::vector<long> got;
        for (char e : c.events) {
            if (e == 'l') got.push_back(s.lost().count());
            if (e == 'f') got.push_back(s.failed().count());
            if (e == 'c') s.connected();
        }
        EXPECT_EQ(got, c.waits) << c.name;
    }
}

// reconnecting is true from lost until connected. failures counts the failed calls since the last
// connection: two calls give 2, and connecting sets it back to 0.
TEST(ReconnectSchedule, KnowsWhetherItIsTrying) {
    ReconnectSchedule s;
    EXPECT_FALSE(s.reconnecting());
    s.lost();
    EXPECT_TRUE(s.reconnecting());
    s.failed();
    s.failed();
    EXPECT_EQ(s.failures(), 2u);
    s.connected();
    EXPECT_FALSE(s.reconnecting());
    EXPECT_EQ(s.failures(), 0u);
}

}  // namespace
