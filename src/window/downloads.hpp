// Names for files that pages download: what the server suggests is made into
// one harmless file name, and an existing file is never replaced.
#pragma once

#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window/links.hpp"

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

// Whether a download the engine started is saved. The engine does not say
// which frame started it, so the gate pairs it, by address, with what was
// seen just before: a navigation's response that turned into a download (in
// the main frame or in a sub-frame), or a click on a download link that a
// frame's host script reported (with whether that frame is the web app's own
// top-level page). The web app's page saves at most kAppBurst in a row, then
// one per kAppInterval; any other frame saves only after a user's click or
// key press that did not go to the web app's page, one per input event.
class DownloadGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kAppBurst = 5;
    static constexpr std::chrono::milliseconds kAppInterval{2000};
    static constexpr std::chrono::milliseconds kPairing{10000};

    void response(const std::string& url, bool main_frame, Clock::time_point now);
    void link_clicked(const std::string& url, bool app_page, Clock::time_point now);

    struct Verdict {
        bool save = false;
        std::string reason;  // why not
    };
    Verdict admit(const std::string& url, bool input_in_app_page, GestureBudget& gestures, Clock::time_point now);

private:
    enum class Source { AppPage, Frame };
    struct Seen {
        std::string url;
        Source source;
        Clock::time_point when;
    };
    std::deque<Seen> seen_;
    LaunchPace app_pace_{kAppBurst, kAppInterval};
};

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
