// Names for files that pages download: what the server suggests is made into
// one harmless file name, and an existing file is never replaced.
#pragma once

#include <string>
#include <string_view>

namespace olvary::window {

// Downloads are written under a hidden name with this prefix and renamed when
// complete; anything in the download directory with it is a leftover.
inline constexpr std::string_view kDownloadTemporaryPrefix = ".olvary-download-";

// One file name that stays inside the directory it is joined to: only the
// last path component counts, control characters (NUL included) and
// direction overrides become "_", leading and trailing dots and spaces go,
// ill-formed UTF-8 becomes U+FFFD, the length is kept within file-system
// limits (the extension survives), and nothing left gives "download".
std::string sanitize_download_name(std::string_view suggested);

// The n-th name to try: n = 0 is `name` itself, then "stem (n).ext", with
// ".tar.gz" and the like kept whole.
std::string numbered_name(std::string_view name, unsigned n);

bool is_download_temporary(std::string_view file_name);

// A response as the view is about to show it.
struct ShownResponse {
    bool main_frame = false;      // the top-level document, not a frame or subresource
    bool type_showable = false;   // the engine can display its type
    int status = 0;               // HTTP status
};

// A top-level response the view cannot show is the user's file: it is saved
// as a download instead of being dropped. Error answers and empty ones (204,
// 205) are not files anybody asked for; frames keep the engine's own rule.
bool save_instead_of_showing(const ShownResponse& response);

}  // namespace olvary::window
