#include "platform/linux/web_sandbox.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace olvary::platform {

namespace {

// The helpers WebKitGTK runs for its sandbox (fixed paths in the library).
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Whether the accessibility bus that a sandboxed web process would reach
// through WebKit's proxy exists at all.
bool accessibility_bus_reachable(GDBusConnection* session) {
    if (g_getenv("AT_SPI_BUS_ADDRESS")) return true;
    if (!session) return false;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// WebKit gives the sandboxed process a filtered proxy of every bus it knows
// of; a proxy of a bus that is not there fails and complains on each start.
// Where there is none, it is told so.
void leave_out_missing_buses() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!g_getenv("WEBKIT_A11Y_BUS_ADDRESS") && !accessibility_bus_reachable(session))
        g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", TRUE);
    if (session) g_object_unref(session);
}

// The probe is started as early as possible and collected when the web
// context is made, so that its namespaces are set up while the program does
// other start-up work.
struct Probe {
    bool started = false;
    // Why the sandbox cannot start; empty while the answer is awaited and
    // once bubblewrap ran.
    std::string reason;
    pid_t pid = 0;
    int err_fd = -1;
};

Probe& probe() {
    static Probe p;
    return p;
}

std::string read_all(int fd) {
    std::string text;
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            if (text.size() < 4096) text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return text;
}

// Starts bubblewrap once with the namespaces WebKit asks for; without user
// namespaces (or the right to make the others) it stops there just as it
// would for WebKit.
void spawn_probe(Probe& p) {
    const char* const* argv = web_sandbox_probe_argv();
    // posix_spawn rather than GLib's spawn: it does not copy this large
    // process first, so starting the probe costs well under a millisecond.
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        p.reason = std::string(kBubblewrap) + " cannot run: " + g_strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, kBubblewrap, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err_pipe[1]);
    if (failed != 0) {
        close(err_pipe[0]);
        p.reason = std::string(kBubblewrap) + " cannot run: " + g_strerror(failed);
        return;
    }
    p.pid = pid;
    p.err_fd = err_pipe[0];
}

// The probe's answer: empty when bubblewrap ran, else the reason; nothing
// when its exit status could not be read (someone else reaped it).
std::optional<std::string> collect_probe(Probe& p) {
    std::string said = read_all(p.err_fd);
    close(p.err_fd);
    p.err_fd = -1;
    int status = 0;
    pid_t got;
    do got = waitpid(p.pid, &status, 0);
    while (got < 0 && errno == EINTR);
    p.pid = 0;
    if (got < 0) return std::nullopt;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    while (!said.empty() && g_ascii_isspace(said.back())) said.pop_back();
    while (!said.empty() && g_ascii_isspace(said.front())) said.erase(0, 1);
    return std::string(kBubblewrap) + " failed" + (said.empty() ? std::string() : ": " + said);
}

}  // namespace

const char* const* web_sandbox_probe_argv() {
    static const char* const argv[] = {kBubblewrap, "--die-with-parent", "--unshare-user-try", "--unshare-pid",
                                       "--unshare-ipc", "--unshare-uts", "--unshare-net", "--ro-bind", "/", "/",
                                       "--proc", "/proc", "--dev", "/dev", "--", "/bin/true", nullptr};
    return argv;
}

void start_web_sandbox_probe() {
    Probe& p = probe();
    if (p.started) return;
    p.started = true;
    for (const char* helper : {kBubblewrap, kDbusProxy})
        if (!g_file_test(helper, G_FILE_TEST_IS_REGULAR) || access(helper, X_OK) != 0) {
            p.reason = std::string(helper) + " is not an executable file";
            return;
        }
    spawn_probe(p);
}

std::string web_sandbox_unavailable_reason() {
    start_web_sandbox_probe();
    Probe& p = probe();
    // Asked once: a later question gets the same answer.
    if (!p.reason.empty() || p.pid == 0) return p.reason;
    auto answer = collect_probe(p);
    if (!answer) {
        // A lost answer is asked again rather than taken for a failure, which
        // would leave web content unconfined.
        spawn_probe(p);
        if (p.reason.empty()) answer = collect_probe(p);
    }
    if (answer)
        p.reason = *answer;
    else if (p.reason.empty())
        p.reason = std::string(kBubblewrap) + "'s exit status could not be read";
    return p.reason;
}

void configure_web_process_sandbox(WebKitWebContext* context) {
    if (!context || webkit_web_context_get_sandbox_enabled(context)) return;
    if (std::string reason = web_sandbox_unavailable_reason(); !reason.empty()) {
        std::fprintf(stderr, "olvary: web content runs without a sandbox: %s\n", reason.c_str());
        std::fflush(stderr);
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    leave_out_missing_buses();
}

}  // namespace olvary::platform
