// Connecting again to a service the program lost (the session bus when it
// restarts): when to try, step by step.
#pragma once

#include <chrono>

namespace olvary {

// The first attempt 0.5 s after the loss, then waits doubling up to 16 s
// between attempts, for as long as it takes. A connection starts over.
class ReconnectSchedule {
public:
    static constexpr std::chrono::milliseconds kFirst{500};
    static constexpr std::chrono::milliseconds kLongest{16000};

    // The connection was lost: the wait before the first attempt. A loss
    // reported again while attempts are under way changes nothing and
    // answers the wait before the next one.
    std::chrono::milliseconds lost();
    // An attempt failed: the wait before the next one.
    std::chrono::milliseconds failed();
    // An attempt succeeded.
    void connected() { failures_ = 0, reconnecting_ = false; }

    bool reconnecting() const { return reconnecting_; }
    // Attempts that failed since the loss.
    unsigned failures() const { return failures_; }

private:
    std::chrono::milliseconds wait() const;
    unsigned failures_ = 0;
    bool reconnecting_ = false;
};

}  // namespace olvary
