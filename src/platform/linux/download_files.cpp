/*
 * File work for downloads on Linux: choosing the download folder, making a uniquely named
 * temporary in it, moving a finished temporary to the first free numbered name without overwriting
 * anything, and removing the temporaries of one download or every leftover of a killed run. Names
 * come from window::numbered_name and window::is_download_temporary. Each operation works through
 * a descriptor of the folder, so every name is resolved relative to that one folder.
 */
#include "platform/linux/download_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.hpp"
#include "window/downloads.hpp"

namespace olvary::platform {

namespace {

// Numbered names 0 through 9999 are tried, 10000 in all, before giving up.
constexpr unsigned kMaxNumbered = 9999;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Hard link then unlink: the fallback for file systems without
// RENAME_NOREPLACE. link() never replaces either.
int rename_noreplace(int dirfd, const char* from, const char* to) {
    if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS mean the file system or kernel lacks the flag; any other failure, EEXIST
    // among them, goes back to the caller with errno intact.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (linkat(dirfd, from, dirfd, to, 0) != 0) return -1;
    unlinkat(dirfd, from, 0);
    return 0;
}

}  // namespace

std::filesystem::path choose_download_directory(const char* special, const std::filesystem::path& home) {
    if (special && *special) {
        std::filesystem::path p(special);
        std::error_code ec;
        // equivalent fails when either path is missing; ec takes that failure and the answer is
        // then false.
        const bool is_home = !home.empty() && std::filesystem::equivalent(p, home, ec);
        // Example: a special folder "/home/a" with home "/home/a/" gives "/home/a/" on both sides,
        // so it is refused and the result is "/home/a/Downloads"; an empty or relative special
        // folder falls back the same way.
        const bool same_text = (p / "").lexically_normal() == (home / "").lexically_normal();
        if (p.is_absolute() && !is_home && !same_text) return p;
    }
    return home / "Downloads";
}

std::filesystem::path user_download_directory() {
    return choose_download_directory(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), home_dir());
}

std::expected<std::string, std::string> create_download_temporary(const std::filesystem::path& dir) {
    if (auto made = make_directories(dir, 0755); !made) return std::unexpected(made.error());
    std::string path = (dir / (std::string(window::kDownloadTemporaryPrefix) + "XXXXXX.part")).string();
    // The engine may write into this very file rather than replace it, so
    // it gets the mode any new file of the user's gets (mkstemp's is 0600).
    const int fd = g_mkstemp_full(path.data(), O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(errno_text("creating a file in " + dir.string()));
    close(fd);
    // Only the file name is returned; callers pair it with dir.
    return std::filesystem::path(path).filename().string();
}

std::expected<std::string, std::string> place_download(const std::filesystem::path& dir, const std::string& temporary,
                                                       const std::string& wanted) {
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return std::unexpected(errno_text("opening " + dir.string()));
    for (unsigned n = 0; n <= kMaxNumbered; ++n) {
        const std::string name = window::numbered_name(wanted, n);
        // A rename succeeds only onto a free name; EEXIST moves on to the next n, while any other
        // error stops at once.
        if (rename_noreplace(dirfd, temporary.c_str(), name.c_str()) == 0) {
            close(dirfd);
            return name;
        }
        if (errno != EEXIST) {
            const std::string message = errno_text("saving " + name);
            close(dirfd);
            return std::unexpected(message);
        }
    }
    close(dirfd);
    return std::unexpected("every name for " + wanted + " is taken");
}

// Missing files are fine: a failed open returns quietly, and both unlinks ignore their results.
void remove_download_temporary(const std::filesystem::path& dir, const std::string& temporary) {
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    // The engine writes into "<name>.wkdownload" first and renames when done.
    unlinkat(dirfd, temporary.c_str(), 0);
    unlinkat(dirfd, (temporary + ".wkdownload").c_str(), 0);
    close(dirfd);
}

void remove_download_leftovers(const std::filesystem::path& dir) {
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    DIR* listing = fdopendir(dirfd);
    if (!listing) {
        close(dirfd);
        return;
    }
    while (dirent* entry = readdir(listing)) {
        if (!window::is_download_temporary(entry->d_name)) continue;
        struct stat st {};
        // Only plain files of our own; a directory or link with that name is
        // none of ours.
        if (fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == getuid())
            unlinkat(dirfd, entry->d_name, 0);
    }
    // closedir also closes dirfd, which fdopendir took over.
    closedir(listing);
}

}  // namespace olvary::platform
