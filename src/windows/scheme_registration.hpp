// Per-user registration of a URL scheme with Windows, so that the shell starts
// this program with an address of that scheme as its only argument. Written
// over the registry seam so that it runs and is tested anywhere.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "windows/registry.hpp"

namespace olvary::windows {

// Writes, under HKEY_CURRENT_USER\Software\Classes\<scheme>: the key's
// default value "URL:<identifier> protocol" and an empty "URL Protocol";
// DefaultIcon = "<exe>,0"; shell\open\command = "\"<exe>\" \"%1\"". The
// executable path goes through `ordinary_path` first. The first failing call
// ends the work and is returned; values written before it stay.
std::expected<void, HResult> register_url_scheme(const Registry& registry, std::string_view scheme,
                                                      std::string_view identifier, std::string_view exe_path);

// Drops a `\\?\` prefix when what follows is a plain drive path ("X:\...")
// of at most 260 UTF-16 units made of ordinary file names, which every program
// reading the registry understands; keeps the path as it is otherwise (UNC
// "\\?\UNC\...", longer paths, reserved device names, names that only the
// prefix allows).
std::u16string ordinary_path(std::u16string_view path);
std::string ordinary_path(std::string_view path);

}  // namespace olvary::windows
