// Names for files that pages download: what the server suggests is made into
// one harmless file name, and an existing file is never replaced.
#pragma once

#include <chrono>
#include <deque>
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

}  // namespace olvary::window
