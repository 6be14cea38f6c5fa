/*
 * Provides what a failed page load needs: a growing retry delay, a limit on crashes within a time
 * window, and a self-contained error page. error_page_html builds that page from the translated
 * failure sentence, the built-in style and a small retry script. It escapes every piece of text it
 * inserts and adds a retry target only when the address passes is_http_address.
 */
#include "window/recovery.hpp"

#include <algorithm>

#include "app/translate.hpp"

namespace olvary::window {

std::chrono::milliseconds RetrySchedule::next() {
    // 1, 2, 4, ... 32 s, then 60 s for good; the shift stops growing there.
    const unsigned shift = std::min(step_, 6u);
    // step_ stops at 7, so it never wraps, and the shift never goes past 6; min with kLongest then
    // keeps every later delay at the cap.
    if (step_ < 7) ++step_;
    return std::min(kFirst * (1u << shift), kLongest);
}

bool CrashLimit::record(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
    ends_.push_back(now);
    return static_cast<int>(ends_.size()) >= kLimit;
}

// Escapes the five characters that matter in element text and in double- or single-quoted
// attribute values.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string failure_sentence(LoadFailure failure, std::string_view address, int http_status) {
    switch (failure) {
        case LoadFailure::Unreachable:
            // The address is filled into each translated sentence as given; escaping happens where
            // the sentence is put into the page.
            return fill(tr("olvary couldn't connect to {1}."), {address});
        case LoadFailure::HostNotFound:
            return fill(tr("olvary couldn't find the server for {1}."), {address});
        case LoadFailure::Insecure:
            return fill(tr("olvary couldn't make a secure connection to {1}."), {address});
        case LoadFailure::ServerError:
            // A status of 0 or below means none is known, so the sentence leaves the number out.
            if (http_status > 0)
                return fill(tr("The server at {1} had a problem (HTTP {2})."), {address, std::to_string(http_status)});
            return fill(tr("The server at {1} had a problem."), {address});
        case LoadFailure::TimedOut:
            return fill(tr("{1} took too long to answer."), {address});
        case LoadFailure::Crashed:
            return fill(tr("The page at {1} stopped working several times in a row."), {address});
        case LoadFailure::RedirectLoop:
            return fill(tr("The server at {1} keeps redirecting in a loop."), {address});
    }
    // Reached only for a value outside the listed cases.
    return fill(tr("olvary couldn't show {1}."), {address});
}

bool is_http_address(std::string_view address) {
    auto starts = [&](std::string_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    // Any control byte in the address rejects it, even after a valid scheme.
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

namespace {

// One set of colour variables, with a second set chosen by the dark colour-scheme media query.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --bg: #f4f5f8; --card: #ffffff; --ink: #1d2230; --muted: #5b6275;
        --line: #e3e5ec; --accent: #3b6df0; --accent-ink: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #17191f; --card: #22252d; --ink: #e7e9ef; --muted: #a3a9b8; --line: #343845;
          --accent: #7c9cff; --accent-ink: #10131a; }
}
* { box-sizing: border-box; }
html, body { height: 100%; }
body { margin: 0; display: flex; align-items: center; justify-content: center; background: var(--bg);
       color: var(--ink); font: 15px/1.5 system-ui, "Cantarell", "DejaVu Sans", sans-serif; }
main { max-width: 460px; margin: 24px; padding: 28px 30px; background: var(--card);
       border: 1px solid var(--line); border-radius: 12px; text-align: center; }
h1 { margin: 0 0 12px; font-size: 22px; letter-spacing: .5px; color: var(--accent); }
p { margin: 0 0 22px; overflow-wrap: anywhere; }
button { font: inherit; padding: 9px 20px; border: 0; border-radius: 8px; background: var(--accent);
         color: var(--accent-ink); cursor: pointer; }
button:focus-visible { outline: 2px solid var(--ink); outline-offset: 2px; }
)";

// Runs in the page only: it navigates, nothing more.
constexpr std::string_view kScript = R"(
(function () {
  var button = document.getElementById('retry');
  var target = button.getAttribute('data-target');
  function retry() { if (target) location.replace(target); }
  button.addEventListener('click', retry);
  document.addEventListener('keydown', function (e) {
    if (e.key === 'F5' || (e.ctrlKey && (e.key === 'r' || e.key === 'R'))) { e.preventDefault(); retry(); }
  });
})();
)";

}  // namespace

std::string error_page_html(LoadFailure failure, std::string_view address, std::string_view retry_address,
                            int http_status) {
    std::string html;
    // TRANSLATORS: the language tag of this translation (BCP 47), as in <html lang="...">.
    html += "<!DOCTYPE html>\n<html lang=\"" + html_escape(tr("en")) + "\"><head><meta charset=\"utf-8\">";
    html += "<meta name=\"color-scheme\" content=\"light dark\">";
    html += "<meta name=\"viewport\" content=\"width=device-width\">";
    html += "<title>olvary</title><style>";
    html += kStyle;
    html += "</style></head><body><main><h1>olvary</h1><p id=\"what\">";
    html += html_escape(failure_sentence(failure, address, http_status));
    html += "</p><button id=\"retry\" type=\"button\"";
    // With no data-target attribute, getAttribute gives null in the script, so the button and the
    // F5 and Ctrl+R keys do nothing.
    if (is_http_address(retry_address)) html += " data-target=\"" + html_escape(retry_address) + "\"";
    html += ">" + html_escape(tr("Try again")) + "</button></main><script>";
    html += kScript;
    html += "</script></body></html>\n";
    return html;
}

}  // namespace olvary::window
