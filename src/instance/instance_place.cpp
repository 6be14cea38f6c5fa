/*
 * Picks the per-user instance directory from environment values read through getenv_fn, falling
 * back from runtime to state directory to the home folder.
 */
#include "instance/instance_place.hpp"

#include "app/identity.hpp"

namespace olvary::instance {

std::optional<std::string> instance_directory_path(const std::function<const char*(const char*)>& getenv_fn,
                                                   const std::string& home) {
    auto absolute = [&](const char* name) -> std::optional<std::string> {
        const char* value = getenv_fn(name);
        // Unset or relative values count as absent, so "run/user" falls through to the next
        // choice.
        if (value && value[0] == '/') return std::string(value);
        return std::nullopt;
    };
    std::optional<std::string> base = absolute("XDG_RUNTIME_DIR");
    if (!base) base = absolute("XDG_STATE_HOME");
    if (!base && !home.empty() && home[0] == '/') base = home + "/.local/state";
    if (!base) return std::nullopt;
    while (base->size() > 1 && base->back() == '/') base->pop_back();
    return *base + "/" + std::string(kIdentifier);
}

}  // namespace olvary::instance
