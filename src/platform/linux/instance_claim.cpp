#include "platform/linux/instance_claim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "instance/forwarded_launch.hpp"
#include "instance/launch_message.hpp"
#include "instance/instance_place.hpp"
#include "platform/files.hpp"

namespace olvary::platform {

namespace {

using Clock = std::chrono::steady_clock;
using instance::ForwardedLaunch;

constexpr const char* kLockName = "instance.lock";
constexpr int kSearchAttempts = 40;  // 25 ms apart: 1000 ms in all
constexpr int kSearchPauseMs = 25;
constexpr int kForwardTimeoutMs = 10000;
// Launches that may queue while the running copy is still loading.
constexpr int kBacklog = 64;

struct Directory {
    std::string path;
    int fd = -1;
};

// The private per-user directory, created 0700 when missing (its parents
// too, for the state directory of a fresh account). A directory that another
// user owns is refused; ours with a looser mode is tightened.
std::optional<Directory> open_instance_directory() {
    const uid_t uid = getuid();
    Directory dir;
    auto path = instance::instance_directory_path([](const char* name) { return std::getenv(name); }, home_dir().string());
    if (!path) return std::nullopt;
    dir.path = *path;
    // A failure shows when the folder is opened and checked below.
    (void)make_directories(dir.path, 0700);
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

bool unix_address(const std::string& path, sockaddr_un& addr) {
    if (path.size() >= sizeof addr.sun_path) return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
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
    sockaddr_un addr;
    if (!unix_address(path, addr)) return -1;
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

void hand_over_launch(const std::vector<std::string>& args, const Directory& dir) {
    const int fd = find_running_copy(instance_socket_path(dir.path, dir.fd));
    if (fd >= 0) {
        // The directory is private, but only hand our command line to a copy
        // that runs as us.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
            const char* token = std::getenv("DESKTOP_STARTUP_ID");
            if (!token || !*token) token = std::getenv("XDG_ACTIVATION_TOKEN");
            hand_over(fd, instance::encode_launch_message(token ? token : "",
                                                          ForwardedLaunch{current_directory(), args}));
        }
        close(fd);
    }
}

// ---------------------------------------------------------------- running copy

// Listens on the socket; a stale socket file of a crashed copy is replaced.
// Connections wait in the backlog until the event loop runs.
int listen_for_launches(const Directory& dir) {
    unlinkat(dir.fd, kInstanceSocketName, 0);
    sockaddr_un addr;
    if (!unix_address(instance_socket_path(dir.path, dir.fd), addr)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, kBacklog) != 0) {
        // Later launches will not find us and end after their search.
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string instance_socket_path(const std::string& dir_path, int dir_fd) {
    std::string path = dir_path + "/" + kInstanceSocketName;
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
    return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kInstanceSocketName;
}

std::optional<InstanceClaim> claim_instance_or_hand_over(const std::vector<std::string>& args) {
    InstanceClaim claim;
    auto dir = open_instance_directory();
    // Without a usable directory there is no way to find a running copy:
    // this copy runs.
    if (!dir) return claim;
    claim.dir_path = dir->path;
    claim.dir_fd = dir->fd;
    const int lock_fd = openat(dir->fd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return claim;
    int locked;
    do {
        locked = flock(lock_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        hand_over_launch(args, *dir);
        close(lock_fd);
        close(dir->fd);
        return std::nullopt;
    }
    // The kernel drops the lock when this process ends, however it ends, so a
    // crashed copy never blocks the next start. Only the lock holder may
    // replace the socket; a copy that could not lock at all runs unguarded.
    claim.lock_fd = lock_fd;
    if (locked == 0) claim.listen_fd = listen_for_launches(*dir);
    return claim;
}

}  // namespace olvary::platform
