#include "instance/link_routing.hpp"

#include <nlohmann/json.hpp>

namespace olvary::instance {

namespace {

bool on_origin(const std::string& address, const url::Url& web_app) {
    const auto parsed = url::parse(address);
    return parsed && parsed->origin() != "null" && url::same_origin(*parsed, web_app);
}

}  // namespace

bool may_ask_page(const std::string& target, const std::string& page, const url::Url& web_app) {
    return on_origin(page, web_app) && on_origin(target, web_app);
}

std::optional<unsigned> LinkRouting::arrive(const std::string& target, const std::optional<std::string>& page,
                                            const url::Url& web_app) {
    // Whatever was asked before is stale now, answered or not.
    open_.reset();
    if (!page || !may_ask_page(target, *page, web_app)) return std::nullopt;
    open_ = Open{++last_, target};
    return open_->ask;
}

std::optional<std::string> LinkRouting::answer(unsigned ask, PageAnswer answer) {
    if (!open_ || open_->ask != ask) return std::nullopt;
    std::string target = std::move(open_->target);
    open_.reset();
    if (answer == PageAnswer::IsTrue) return std::nullopt;
    return target;
}

std::string navigate_hook_script(const std::string& target, const std::string& origin) {
    // location.origin cannot be redefined by the page; the origin is checked
    // again here because the document may have changed since the platform
    // looked.
    return "(function () { if (location.origin !== " + nlohmann::json(origin).dump() +
           ") return false; var hook = window." + kNavigateHook +
           "; if (typeof hook !== 'function') return false; return hook.call(window, " +
           nlohmann::json(target).dump() + ") === true; })()";
}

}  // namespace olvary::instance
