// A deep link handed to a running copy: does the web app's own page show it
// in place (its window.__olvaryNavigate routing hook), or does the window
// load it as a new page? And what does the page's answer mean?
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "url/url.hpp"

namespace olvary::instance {

// The name of the page's routing hook; it gets the mapped address.
inline constexpr const char* kNavigateHook = "__olvaryNavigate";

// One window's routing questions. Every deep link asks afresh; an answer to
// an earlier question is stale and leads nowhere, so a late answer never
// navigates over a later link.
class LinkRouting {
public:
    // A routing page answers in tens of milliseconds; one that takes longer
    // than this does not keep the window from its page.
    static constexpr std::chrono::milliseconds kHookBound{1000};

    // A deep link to `target` arrives while the window shows the settled
    // page `page` (nothing: a load or a replacement of the page is under
    // way). A question number when the page's hook is to be asked first,
    // nothing to navigate at once.
    std::optional<unsigned> arrive(const std::string& target, const std::optional<std::string>& page,
                                   const url::Url& web_app);

    // The answer to question `ask` (the hook returned exactly true: IsTrue; it
    // is missing, threw, returned anything else or its page went: NotTrue;
    // nothing within the bound: NoAnswer). The address to navigate to, or
    // nothing: the page showed it, or the question is stale or answered.
    std::optional<std::string> answer(unsigned ask, PageAnswer answer);

    // A question is open.
    bool waiting() const { return open_.has_value(); }

private:
    struct Open {
        unsigned ask;
        std::string target;
    };
    unsigned last_ = 0;
    std::optional<Open> open_;
};

// Whether a deep link may be offered to the hook of the settled page `page`
// at all: both the page and the target on the web app's origin.
bool may_ask_page(const std::string& target, const std::string& page, const url::Url& web_app);

// The script that calls the hook in the top-level document: true only when
// that document is on `origin`, has the hook, and the hook returns exactly
// true; false for anything else (a throw is left to reach the caller).
std::string navigate_hook_script(const std::string& target, const std::string& origin);

}  // namespace olvary::instance
