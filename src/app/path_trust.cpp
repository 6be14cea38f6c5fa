/*
 * Checks file-system facts about a path, lists where a window module may be found, and chooses
 * what to do with a private folder. trusted_module_path walks the given chain of entries in order
 * and stops at the first one that fails. window_module_candidates builds the path beside the
 * executable and a second one resolved lexically from a relative path. private_folder_action
 * refuses anything that is not a folder owned by the user and otherwise closes or keeps the folder
 * depending on its permission bits.
 */
#include "app/path_trust.hpp"

namespace olvary {

namespace {

// Octal: the group-write bit and the other-write bit.
constexpr unsigned kWritableByOthers = 0022;  // group or others
// Octal: the sticky bit.
constexpr unsigned kSticky = 01000;

// Root (uid 0) or the given user.
bool trusted_owner(unsigned uid, unsigned user) { return uid == 0 || uid == user; }

std::string owner_text(unsigned uid) { return "belongs to another user (uid " + std::to_string(uid) + ")"; }

}  // namespace

// Every entry before the last must be a folder and the last a regular file. None may be a symbolic
// link, each must belong to root or the user, and none may be writable by group or others except a
// sticky folder. The checks run in this order, so a symbolic link is reported before its owner.
std::expected<void, std::string> trusted_module_path(const std::vector<PathEntry>& chain, unsigned user) {
    if (chain.empty()) return std::unexpected(std::string("the path is empty"));
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const PathEntry& e = chain[i];
        const bool last = i + 1 == chain.size();
        if (e.kind == EntryKind::Symlink) return std::unexpected(e.path + " is a symbolic link");
        if (!last && e.kind != EntryKind::Directory) return std::unexpected(e.path + " is not a folder");
        if (last && e.kind != EntryKind::File) return std::unexpected(e.path + " is not a regular file");
        if (!trusted_owner(e.uid, user)) return std::unexpected(e.path + " " + owner_text(e.uid));
        if ((e.mode & kWritableByOthers) == 0) continue;
        // Others may add entries to a sticky folder, but only the owners of
        // an entry and of the folder may rename or remove it; the next step's
        // owner is checked in turn.
        if (!last && (e.mode & kSticky)) continue;
        // The last entry is refused when writable by others even if its sticky bit is set.
        return std::unexpected(e.path + " can be changed by other users");
    }
    return {};
}

std::vector<std::string> window_module_candidates(std::string_view executable, std::string_view from_bindir,
                                                  std::string_view module_file) {
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so bindir is then empty.
    // "/usr/bin/olvary" gives "/usr/bin/".
    std::string bindir(executable.substr(0, executable.rfind('/') + 1));
    std::vector<std::string> out{bindir + std::string(module_file)};
    // Lexical resolution of the relative path against the folder.
    std::vector<std::string> parts;
    // ".." drops the previous part, and at the top it drops nothing; "." and empty parts, from
    // doubled slashes, are skipped.
    auto split = [&](std::string_view text) {
        while (!text.empty()) {
            const std::size_t slash = text.find('/');
            const std::string_view part = text.substr(0, slash);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.emplace_back(part);
            }
            if (slash == std::string_view::npos) break;
            text.remove_prefix(slash + 1);
        }
    };
    split(bindir);
    // Example: bindir "/usr/bin/" and from_bindir "../lib/olvary/window.so" leave parts usr, lib,
    // olvary, window.so, giving "/usr/lib/olvary/window.so".
    split(from_bindir);
    std::string packaged;
    for (const std::string& p : parts) packaged += "/" + p;
    // When every part cancels out, the result is the root "/".
    if (packaged.empty()) packaged = "/";
    // If both routes give the same path, it is listed once.
    if (packaged != out.front()) out.push_back(packaged);
    return out;
}

// The folder must be owned by the user itself, and root's ownership is refused here. Any group or
// other bit (0077) means Close: 0755 gives Close, 0700 Keep.
PrivateFolder private_folder_action(EntryKind kind, unsigned uid, unsigned mode, unsigned user) {
    if (kind != EntryKind::Directory || uid != user) return PrivateFolder::Refuse;
    return (mode & 0077) ? PrivateFolder::Close : PrivateFolder::Keep;
}

}  // namespace olvary
