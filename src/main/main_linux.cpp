// Entry of olvary desktop. Decides the single-instance question first, with
// nothing but the C and C++ runtimes loaded: a later launch hands over and
// ends here. Only the copy that holds the instance loads the window module,
// and with it GTK and WebKitGTK.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.hpp"
#include "app/identity.hpp"
#include "app/path_trust.hpp"
#include "platform/files.hpp"
#include "platform/linux/instance_claim.hpp"
#include "platform/linux/window_module.hpp"

namespace {

using namespace olvary::platform;
using olvary::EntryKind;
using olvary::PathEntry;

int fail(const std::string& message) {
    std::fprintf(stderr, "couldn't start olvary: %s\n", message.c_str());
    std::fflush(stderr);
    return 101;
}

// What the system says about the entry that `fd` names.
PathEntry describe(const std::string& path, int fd) {
    struct stat st {};
    PathEntry e{path, EntryKind::Other, 0, 0};
    if (fstat(fd, &st) != 0) return e;
    e.kind = S_ISDIR(st.st_mode) ? EntryKind::Directory
             : S_ISREG(st.st_mode) ? EntryKind::File
             : S_ISLNK(st.st_mode) ? EntryKind::Symlink
                                   : EntryKind::Other;
    e.uid = st.st_uid;
    e.mode = st.st_mode & 07777;
    return e;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Opens `path` one step at a time from "/", never following a symlink, and
// records every step; the open file is what the check saw and what dlopen
// gets. Nothing when a step is missing.
std::expected<std::optional<Fd>, std::string> open_module(const std::string& path, std::vector<PathEntry>& chain) {
    Fd dir{open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return std::unexpected(std::string("cannot open /: ") + std::strerror(errno));
    chain.push_back(describe("/", dir.fd));
    std::string walked;
    for (std::size_t at = 1; at < path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string name = path.substr(at, slash - at);
        at = slash + 1;
        if (name.empty()) continue;
        walked += "/" + name;
        Fd step{openat(dir.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
        if (step.fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
            return std::unexpected("cannot open " + walked + ": " + std::strerror(errno));
        }
        chain.push_back(describe(walked, step.fd));
        if (chain.back().kind != EntryKind::Directory) {
            if (at < path.size())
                return std::unexpected(walked + (chain.back().kind == EntryKind::Symlink ? " is a symbolic link"
                                                                                         : " is not a folder"));
            return std::optional<Fd>(std::move(step));
        }
        std::swap(dir.fd, step.fd);
    }
    return std::unexpected(path + " is not a regular file");
}

// The module beside the executable (a build tree), else the one in the
// installation's library folder; either only where no other user can have
// put or changed it. Loaded through the descriptor the check used.
std::expected<void*, std::string> load_window_module() {
    const auto self = olvary::platform::executable_path();
    if (!self) return std::unexpected("cannot find the program's own location");
    const auto candidates = olvary::window_module_candidates(self->string(), OLVARY_MODULE_FROM_BINDIR, kWindowModuleFile);
    for (const std::string& path : candidates) {
        std::vector<PathEntry> chain;
        auto opened = open_module(path, chain);
        if (!opened) return std::unexpected("the window module " + path + " is refused: " + opened.error());
        if (!*opened) continue;
        if (auto trusted = olvary::trusted_module_path(chain, geteuid()); !trusted)
            return std::unexpected("the window module " + path + " is refused: " + trusted.error());
        const std::string by_fd = "/proc/self/fd/" + std::to_string((*opened)->fd);
        void* module = dlopen(by_fd.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) return std::unexpected(std::string(dlerror()));
        return module;
    }
    std::string looked;
    for (const std::string& path : candidates) looked += (looked.empty() ? "" : " and ") + path;
    return std::unexpected("the window module is missing (looked for " + looked + ")");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    // Answered before anything else: no display, instance socket or file.
    using olvary::InfoRequest;
    if (InfoRequest request = olvary::info_request(args); request != InfoRequest::None) {
        std::string text = request == InfoRequest::Help ? olvary::usage_text(std::string(olvary::kProductName)) : olvary::version_text();
        bool written = std::fputs(text.c_str(), stdout) >= 0;
        written = std::fflush(stdout) == 0 && written;
        return written ? 0 : 1;
    }

    // A later launch hands over to the running copy and is done.
    const std::optional<InstanceClaim> claim = claim_instance_or_hand_over(args);
    if (!claim) return 0;

    const auto module = load_window_module();
    if (!module) return fail(module.error());
    auto run = reinterpret_cast<WindowModuleMain>(dlsym(*module, kWindowModuleMain));
    if (!run) return fail(dlerror());
    return run(argc, argv, *claim);
}
