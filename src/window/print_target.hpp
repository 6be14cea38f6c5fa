// Where printing to a file puts the page by default: the user's documents
// folder, under the page's title.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace olvary::window {

// The documents folder the desktop names (XDG_DOCUMENTS_DIR), unless it is
// unset or the home folder itself (what a missing entry means there); else
// ~/Documents when that folder exists; else the home folder.
std::filesystem::path print_folder(const std::optional<std::filesystem::path>& documents_dir,
                                   const std::filesystem::path& home, bool home_documents_exists);

// A file name from the page's title: no path separators or control
// characters, no leading dot, at most kMaxPrintNameBytes bytes of UTF-8
// (cut between characters), "olvary" when nothing is left; ends in ".pdf".
std::string print_file_name(std::string_view title);

inline constexpr std::size_t kMaxPrintNameBytes = 120;

}  // namespace olvary::window
