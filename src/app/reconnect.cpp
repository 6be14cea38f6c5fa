/*
 * Gives the delays for reconnecting from a count of failed attempts. lost() starts a run at zero
 * failures, failed() adds one, and both return wait(): 3 failures give 4 s.
 */
#include "app/reconnect.hpp"

#include <algorithm>

namespace olvary {

std::chrono::milliseconds ReconnectSchedule::wait() const {
    // 0.5, 1, 2, 4, 8, then 16 s for good; the shift stops growing there.
    const unsigned shift = std::min(failures_, 5u);
    return std::min(kFirst * (1u << shift), kLongest);
}

std::chrono::milliseconds ReconnectSchedule::lost() {
    if (!reconnecting_) {
        reconnecting_ = true;
        failures_ = 0;
    }
    return wait();
}

std::chrono::milliseconds ReconnectSchedule::failed() {
    reconnecting_ = true;
    // The cap only stops the count from wrapping, since wait() stops growing at five.
    if (failures_ < 1000) ++failures_;
    return wait();
}

}  // namespace olvary
