#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "platform/linux/web_sandbox.hpp"

namespace olvary {
namespace {

// Whether bubblewrap can make WebKit's namespaces here, asked the slow way
// with the probe's own command line.
bool bubblewrap_runs_here() {
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(platform::web_sandbox_probe_argv()), nullptr,
                      GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                      nullptr, nullptr, &status, nullptr))
        return false;
    return g_spawn_check_wait_status(status, nullptr);
}

// The probe runs in the background; if something else in the process reaps
// it first, its answer is asked again, not taken for a failure that would
// leave web content unconfined.
TEST(WebSandbox, AProbeReapedElsewhereIsAskedAgain) {
    if (!bubblewrap_runs_here()) GTEST_SKIP() << "bubblewrap cannot make its namespaces here";
    platform::start_web_sandbox_probe();
    int status = 0;
    pid_t reaped;
    do reaped = waitpid(-1, &status, 0);
    while (reaped < 0 && errno == EINTR);
    ASSERT_GT(reaped, 0) << "the probe was not started";
    EXPECT_EQ(platform::web_sandbox_unavailable_reason(), "");
    // Asked once: the same answer later, without another probe.
    EXPECT_EQ(platform::web_sandbox_unavailable_reason(), "");
}

}  // namespace
}  // namespace olvary
