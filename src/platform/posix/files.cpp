#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace olvary::platform {

namespace fs = std::filesystem;

namespace {

// err is passed in because errno may have changed since the failing call; the result reads like
// "cannot read /x/state: No such file or directory".
std::string describe(const std::string& what, const fs::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

}  // namespace

// Writes to a sibling temporary such as state.json.4711.tmp, flushes it, then renames it over
// path, so a reader sees either the old file or the complete new one; any failure removes the
// temporary and leaves path untouched.
std::expected<void, std::string> replace_file(const fs::path& path, std::string_view text, unsigned mode) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path temp = dir / (path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    ::unlink(temp.c_str());  // a leftover of this pid from an interrupted save
    // O_EXCL refuses a file that appeared after the unlink, and 0600 keeps the temporary private
    // until fchmod sets the requested mode.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(describe("cannot create", temp, errno));
    // errno is saved first because close and unlink may overwrite it; fd is only closed while it
    // is still open.
    auto abandon = [&](const char* what) -> std::expected<void, std::string> {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(describe(what, temp, err));
    };
    if (::fchmod(fd, mode & 07777) != 0) return abandon("cannot set the mode of");
    // write may take only part of the text, so the loop resumes at done until every byte is out;
    // an interrupted call is retried.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon("cannot flush");
    const int closed = ::close(fd);
    // Cleared before the result is checked, so abandon does not close the descriptor a second
    // time.
    fd = -1;
    if (closed != 0) return abandon("cannot write");
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(describe("cannot replace", path, err));
    }
    // Makes the rename itself durable; a failure here leaves a good file.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<unsigned, std::string> file_mode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(describe("cannot read", path, errno));
    return static_cast<unsigned>(st.st_mode & 07777);
}

// A missing file, or a path through a non-directory, is an empty optional rather than an error.
std::expected<std::optional<std::string>, std::string> read_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return std::unexpected(describe("cannot read", path, errno));
    }
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(describe("cannot read", path, err));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::expected<void, std::string> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return std::unexpected(describe("cannot remove", path, errno));
    return {};
}

// Parents are made first by recursion, stopping where parent_path equals the path itself; EEXIST
// is accepted, but the final check still fails when the name is not a directory.
std::expected<void, std::string> make_directories(const fs::path& dir, unsigned mode) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto made = make_directories(dir.parent_path(), mode); !made) return made;
    }
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(describe("cannot create", dir, errno));
    if (!fs::is_directory(dir, ec)) return std::unexpected(dir.string() + " is not a directory");
    return {};
}

// readlink does not report truncation, so a result that fills the buffer is retried at double
// size: 4096, 8192 and so on.
std::expected<fs::path, std::string> executable_path() {
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(std::string("cannot find the running executable: ") + std::strerror(errno));
        if (static_cast<std::size_t>(n) < buffer.size()) return fs::path(std::string(buffer.data(), std::size_t(n)));
        buffer.resize(buffer.size() * 2);
    }
}

fs::path account_home() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return fs::path(found->pw_dir);
    return {};
}

fs::path home_dir() { return home_dir_from(std::getenv("HOME"), account_home); }

std::expected<fs::path, std::string> user_dir(UserDir which) {
    const std::string home = home_dir().string();
    const char* variable = which == UserDir::Config ? "XDG_CONFIG_HOME"
                           : which == UserDir::Data ? "XDG_DATA_HOME"
                                                    : "XDG_CACHE_HOME";
    fs::path dir = user_dir_from(which, std::getenv(variable), home.empty() ? nullptr : home.c_str());
    if (dir.empty()) return std::unexpected(std::string("no home directory"));
    return dir;
}

// Signal 0 only tests existence; EPERM means the process exists but belongs to another user. Zero,
// negative and out-of-range pids count as not running.
bool process_is_running(long pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// For state.json, a name like state.json.4711.tmp is removed when 4711 is this process or
// is_running reports it gone; middle parts that are empty, longer than ten characters or not all
// digits are skipped.
void remove_stale_temporaries(const fs::path& path, const std::function<bool(long pid)>& is_running) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix = path.filename().string() + ".";
    constexpr std::string_view suffix = ".tmp";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* listing = ::fdopendir(dfd);
    if (!listing) {
        ::close(dfd);
        return;
    }
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const long pid = std::stol(std::string(digits));
        if (pid == static_cast<long>(::getpid()) || !is_running(pid)) ::unlinkat(dfd, entry->d_name, 0);
    }
    ::closedir(listing);
}

}  // namespace olvary::platform
