// Names for files that pages download: what the server suggests is made into
// one harmless file name, and an existing file is never replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

// A download that runs longer than this shows its progress: one notification
// that each later report replaces, and that the final notice replaces too.
inline constexpr std::chrono::seconds kShowProgressAfter{3};

struct DownloadProgress {
    std::chrono::milliseconds running{0};
    std::uint64_t received = 0;
    std::uint64_t total = 0;  // 0: the server did not say
};

// The progress line to show ("45% of 12.3 MB", "1.5 MB so far"), nullopt
// while the download is younger than kShowProgressAfter.
std::optional<std::string> progress_text(const DownloadProgress& progress);

// "812 bytes", "12.3 kB", "4.0 MB", "1.2 GB" (powers of 1000, as file
// managers on this desktop count).
std::string size_text(std::uint64_t bytes);

// Whether a finished download is offered as "Open" with its default
// application. The name and the bytes come from the page: nothing that the
// system would run as a program (by its content type or its name) is opened
// by a click on a notification; the folder is still offered. `is_a` tells
// whether the file's content type is, or is a subtype of, the given type.
bool may_open_download(std::string_view file_name, const std::function<bool(std::string_view type)>& is_a);

}  // namespace olvary::window
