// The URL scheme's handler on free desktops: a desktop entry in the user's
// applications folder (<data dir>/applications/<identifier>.desktop) that
// starts this executable with the address. An installed copy whose system
// entry already hands the scheme to it writes none, and removes one of ours
// left by an earlier run from a build tree. Making the entry the default
// handler is the platform's part.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace olvary::state {

// The entry's file name, also its desktop-file id.
std::string scheme_entry_id();

// The entry's whole text for an executable and a scheme. The path is quoted
// only where the Desktop Entry rules require it: xdg-utils' generic mode takes
// the first word of Exec as it stands.
std::string scheme_entry_text(const std::string& executable, const std::string& scheme);

// True for an entry of the kind scheme_entry_text writes, whatever its
// executable and quoting: hidden from menus, declaring the scheme, nothing else.
bool is_scheme_registration_entry(const std::string& text, const std::string& scheme);

// The program an installed entry starts for the scheme, as its Exec names it:
// nothing when the entry is no desktop entry, is Hidden (deleted), does not
// declare the scheme or has no readable Exec.
std::optional<std::string> scheme_entry_program(const std::string& text, const std::string& scheme);

// Finds a bare program name in PATH (the system's part).
using FindInPath = std::function<std::optional<std::string>(const std::string& name)>;

// The installed entry that already hands the scheme to this executable: the
// first <dir>/applications/<entry id> among the system data directories (the
// one desktops use), when it declares the scheme and its Exec program is this
// executable (a bare name is looked for in <dir>/../bin, then in PATH).
std::optional<std::string> installed_scheme_entry(const std::vector<std::string>& system_data_dirs,
                                                  const std::string& executable, const std::string& scheme,
                                                  const FindInPath& find_in_path);

// What becomes of the per-user entry.
enum class SchemeEntryStep { Leave, Write, Remove };

// Installed: only an entry of ours goes (one the user wrote stays, and a
// NoDisplay entry of ours would shadow the installed one and take the program
// out of the menu). Not installed: written when its text differs, so that most
// starts write nothing. `existing` is the per-user entry's text, if any.
SchemeEntryStep scheme_entry_step(bool installed, const std::optional<std::string>& existing,
                                  const std::string& wanted, const std::string& scheme);

// Brings <applications_dir>/<entry id> in line with the step above; a file
// that cannot be read counts as missing. New folders are private to the user.
std::expected<void, std::string> update_scheme_entry(const std::filesystem::path& applications_dir,
                                                     const std::string& executable, const std::string& scheme,
                                                     bool installed);

}  // namespace olvary::state
