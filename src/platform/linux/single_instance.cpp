#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "instance/forwarded_launch.hpp"
#include "instance/launch_handler.hpp"

namespace olvary::linux_host {

namespace {

using Clock = std::chrono::steady_clock;
using instance::ForwardedLaunch;

constexpr const char* kDirectoryName = "com.olvary.desktop";
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr int kSearchAttempts = 40;  // 25 ms apart: 1000 ms in all
constexpr int kSearchPauseMs = 25;
constexpr int kForwardTimeoutMs = 10000;
// A peer that has not sent a whole message by then is dropped.
constexpr unsigned kReadTimeoutMs = 5000;
constexpr std::size_t kMaxTokenLength = 4096;

struct Directory {
    std::string path;
    int fd = -1;
};

std::string user_home() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return {};
}

// The private per-user directory, created 0700 when missing (its parents
// too, for the cache directory of a fresh account). A directory that another
// user owns is refused; ours with a looser mode is tightened.
std::optional<Directory> open_instance_directory() {
    const uid_t uid = getuid();
    Directory dir;
    auto path = instance_directory_path([](const char* name) { return std::getenv(name); }, user_home());
    if (!path) return std::nullopt;
    dir.path = *path;
    if (mkdir(dir.path.c_str(), 0700) != 0 && errno == ENOENT) {
        const std::string parent = dir.path.substr(0, dir.path.rfind('/'));
        if (!parent.empty() && g_mkdir_with_parents(parent.c_str(), 0700) == 0) mkdir(dir.path.c_str(), 0700);
    }
    dir.fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(dir.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        ((st.st_mode & 07777) != 0700 && fchmod(dir.fd, 0700) != 0)) {
        close(dir.fd);
        return std::nullopt;
    }
    return dir;
}

// The socket's address. A directory path too long for sun_path is reached
// through our open descriptor of it instead.
std::string socket_path(const Directory& dir) {
    std::string path = dir.path + "/" + kSocketName;
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
    return "/proc/self/fd/" + std::to_string(dir.fd) + "/" + kSocketName;
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

void put_frame(std::string& out, std::uint32_t tag, const std::string& payload) {
    put_u32(out, tag);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
}

// ---------------------------------------------------------------- later launch

std::string current_directory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

void pause_ms(int ms) {
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects to the running copy's socket: 40 attempts, 25 ms apart, since a
// copy that has just taken the lock may not be listening yet. Non-blocking, so
// a copy whose backlog is full counts as a miss instead of hanging us.
int find_running_copy(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        close(fd);
        pause_ms(kSearchPauseMs);
    }
    return -1;
}

// Sends the message and waits for the one-byte answer, within 10000 ms.
void hand_over(int fd, const std::string& message) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kForwardTimeoutMs);
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, remaining_ms(deadline));
        if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    }
    for (;;) {
        char answer = 0;
        const ssize_t n = recv(fd, &answer, 1, 0);
        if (n >= 0) return;  // answered, or the running copy dropped us
        if (errno != EAGAIN && errno != EINTR) return;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, remaining_ms(deadline));
        if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    }
}

[[noreturn]] void forward_and_exit(const App& app, const Directory& dir) {
    const int fd = find_running_copy(socket_path(dir));
    if (fd >= 0) {
        // The directory is private, but only hand our command line to a copy
        // that runs as us.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
            std::string message;
            const char* token = std::getenv("DESKTOP_STARTUP_ID");
            if (!token || !*token) token = std::getenv("XDG_ACTIVATION_TOKEN");
            if (token && *token) put_frame(message, kTagActivationToken, token);
            put_frame(message, instance::kTagNulSeparated,
                      instance::encode_forwarded_launch(ForwardedLaunch{current_directory(), app.args}));
            hand_over(fd, message);
        }
    }
    // Nothing of ours needs cleaning up yet: no window, no display, no file.
    _exit(0);
}

// ---------------------------------------------------------------- running copy

struct Guard {
    App* app = nullptr;
    Directory dir;
    int lock_fd = -1;
    GSocketService* service = nullptr;
};

struct Connection {
    Guard* guard = nullptr;
    GSocketConnection* stream = nullptr;
    GCancellable* cancellable = nullptr;
    guint timer = 0;
    std::string buffer;
    std::string token;
    std::array<char, 16384> chunk{};
};

enum class Progress { NeedMore, Handled, Drop };

void finish(Connection* c) {
    if (c->timer) g_source_remove(c->timer);
    g_io_stream_close(G_IO_STREAM(c->stream), nullptr, nullptr);
    g_object_unref(c->stream);
    g_object_unref(c->cancellable);
    delete c;
}

gboolean on_timeout(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->timer = 0;
    // The pending read or write ends with "cancelled" and finishes the connection.
    g_cancellable_cancel(c->cancellable);
    return G_SOURCE_REMOVE;
}

// Reads whole frames from the buffer; a launch frame is handled right here,
// on the event-loop thread.
Progress consume(Connection* c) {
    std::size_t at = 0;
    while (c->buffer.size() - at >= 8) {
        const std::uint32_t tag = get_u32(c->buffer, at);
        const std::uint32_t length = get_u32(c->buffer, at + 4);
        if (std::uint64_t{at} + 8 + length > kMaxForwardedMessage) return Progress::Drop;
        if (c->buffer.size() - at - 8 < length) return Progress::NeedMore;
        const std::string_view payload(c->buffer.data() + at + 8, length);
        at += 8 + length;
        if (tag == kTagActivationToken) {
            if (length > kMaxTokenLength) return Progress::Drop;
            c->token = instance::to_valid_utf8(payload);
            continue;
        }
        // Any other tag than the two launch forms is answered with no effect.
        if (auto launch = instance::decode_forwarded_launch(tag, payload)) {
            instance::on_forwarded_launch(*c->guard->app, launch->args, launch->cwd, c->token);
        }
        return Progress::Handled;
    }
    return c->buffer.size() >= kMaxForwardedMessage ? Progress::Drop : Progress::NeedMore;
}

void on_written(GObject* source, GAsyncResult* result, gpointer data) {
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    finish(static_cast<Connection*>(data));
}

void read_more(Connection* c);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n <= 0) {  // closed early, failed or timed out
        finish(c);
        return;
    }
    c->buffer.append(c->chunk.data(), static_cast<std::size_t>(n));
    switch (consume(c)) {
    case Progress::NeedMore:
        read_more(c);
        return;
    case Progress::Drop:
        finish(c);
        return;
    case Progress::Handled: {
        static const char kAnswer = 1;
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->stream));
        g_output_stream_write_all_async(out, &kAnswer, 1, G_PRIORITY_DEFAULT, c->cancellable, on_written, c);
        return;
    }
    }
}

void read_more(Connection* c) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c->stream));
    g_input_stream_read_async(in, c->chunk.data(), c->chunk.size(), G_PRIORITY_DEFAULT, c->cancellable, on_read, c);
}

bool peer_is_us(GSocketConnection* stream) {
    GError* error = nullptr;
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(stream), &error);
    if (!credentials) {
        g_clear_error(&error);
        return false;
    }
    const uid_t uid = g_credentials_get_unix_user(credentials, &error);
    g_object_unref(credentials);
    const bool ok = error == nullptr && uid == getuid();
    g_clear_error(&error);
    return ok;
}

gboolean on_incoming(GSocketService*, GSocketConnection* stream, GObject*, gpointer data) {
    if (!peer_is_us(stream)) {
        g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
        return TRUE;
    }
    auto* c = new Connection;
    c->guard = static_cast<Guard*>(data);
    c->stream = G_SOCKET_CONNECTION(g_object_ref(stream));
    c->cancellable = g_cancellable_new();
    c->timer = g_timeout_add(kReadTimeoutMs, on_timeout, c);
    read_more(c);
    return TRUE;
}

// Listens on the socket; a stale socket file of a crashed copy is replaced.
// The service delivers connections on the default main context, which is the
// GTK loop's, so nothing is handled before the loop runs.
void listen_for_launches(Guard& guard) {
    unlinkat(guard.dir.fd, kSocketName, 0);
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_path(guard.dir).c_str());
    const gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                         G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(address);
    if (!added) {
        // Later launches will not find us and end after their search.
        g_object_unref(service);
        return;
    }
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &guard);
    g_socket_service_start(service);
    guard.service = service;
}

Status claim_single_instance(App& app) {
    auto dir = open_instance_directory();
    // Without a usable directory there is no way to find a running copy:
    // this copy runs.
    if (!dir) return {};
    const int lock_fd = openat(dir->fd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    int locked = -1;
    if (lock_fd >= 0) {
        do {
            locked = flock(lock_fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0 && errno == EWOULDBLOCK) forward_and_exit(app, *dir);
    }
    auto guard = std::make_shared<Guard>();
    guard->app = &app;
    guard->dir = *dir;
    guard->lock_fd = lock_fd;
    // The kernel drops the lock when this process ends, however it ends, so a
    // crashed copy never blocks the next start. Only the lock holder may
    // replace the socket; a copy that could not lock at all runs unguarded.
    if (locked == 0) listen_for_launches(*guard);
    app.instance_guard = guard;
    return {};
}

void release(App& app) {
    auto guard = std::static_pointer_cast<Guard>(app.instance_guard);
    if (!guard || !guard->service) return;
    // Later launches from here on find nothing instead of waiting on a copy
    // that is going away.
    g_socket_service_stop(guard->service);
    g_socket_listener_close(G_SOCKET_LISTENER(guard->service));
    unlinkat(guard->dir.fd, kSocketName, 0);
    g_object_unref(guard->service);
    guard->service = nullptr;
}

}  // namespace

std::optional<std::string> instance_directory_path(const std::function<const char*(const char*)>& getenv_fn,
                                                   const std::string& home) {
    auto absolute = [&](const char* name) -> std::optional<std::string> {
        const char* value = getenv_fn(name);
        if (value && value[0] == '/') return std::string(value);
        return std::nullopt;
    };
    std::optional<std::string> base = absolute("XDG_RUNTIME_DIR");
    if (!base) base = absolute("XDG_CACHE_HOME");
    if (!base && !home.empty() && home[0] == '/') base = home + "/.cache";
    if (!base) return std::nullopt;
    while (base->size() > 1 && base->back() == '/') base->pop_back();
    return *base + "/" + kDirectoryName;
}

Facility single_instance_facility() {
    return Facility{
        .name = "single-instance",
        .init = claim_single_instance,
        .on_event =
            [](App& app, RunEvent event) {
                if (event == RunEvent::Exit) release(app);
            },
    };
}

}  // namespace olvary::linux_host
