// Whether a file or folder sits where only the user and root can change it,
// decided over what the system said about each step of its path. The system
// calls that gather the answers live in the platform layer.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace olvary {

enum class EntryKind { Directory, File, Symlink, Other };

// One step of a path as the system saw it (lstat of that very entry).
struct PathEntry {
    std::string path;
    EntryKind kind = EntryKind::Other;
    unsigned uid = 0;
    unsigned mode = 0;  // permission bits, sticky bit included
};

// The window module may be loaded from `chain`: "/" first, each folder down
// to the module itself last, each owned by root or `user` and writable by
// neither group nor others. A folder writable by others is accepted only
// with the sticky bit (as /tmp) and when the next step belongs to root or
// `user`: then nobody else can rename or remove that step. No symlinks: the
// caller resolves them before it walks. The error names the step and why.
std::expected<void, std::string> trusted_module_path(const std::vector<PathEntry>& chain, unsigned user);

// The places the window module is looked for, first found wins: beside the
// executable (a build tree), then the installation's library folder, given
// relative to the executable's folder. `..` steps are resolved against the
// executable's folder, which the system names without symlinks.
std::vector<std::string> window_module_candidates(std::string_view executable, std::string_view from_bindir,
                                                  std::string_view module_file);

// What start-up does with a folder of the web profile that exists: its owner
// and mode as the system reports them.
enum class PrivateFolder { Keep, Close, Refuse };
PrivateFolder private_folder_action(EntryKind kind, unsigned uid, unsigned mode, unsigned user);

}  // namespace olvary
