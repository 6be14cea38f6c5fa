/*
 * Checks how the instance directory is chosen from an injected environment lookup and home path:
 * XDG_RUNTIME_DIR first, then XDG_CACHE_HOME, then home's .cache, and no answer at all instead of
 * a shared fallback.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/linux/single_instance.hpp"

namespace {

using olvary::platform::instance_directory_path;

TEST(InstanceDirectory, RuntimeDirElseTheUsersOwnCacheNeverTmp) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string home;
        std::optional<std::string> expected;
    };
    // Empty or relative variables count as unset, and an empty or relative home gives nullopt.
    const std::vector<Case> cases = {
        {"runtime dir", {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"XDG_CACHE_HOME", "/c"}}, "/home/ann",
         "/run/user/1000/com.olvary.desktop"},
        {"trailing slash", {{"XDG_RUNTIME_DIR", "/run/user/1000/"}}, "/home/ann", "/run/user/1000/com.olvary.desktop"},
        {"no runtime dir: cache home", {{"XDG_CACHE_HOME", "/home/ann/.cache-x"}}, "/home/ann",
         "/home/ann/.cache-x/com.olvary.desktop"},
        {"no runtime dir, no cache home", {}, "/home/ann", "/home/ann/.cache/com.olvary.desktop"},
        {"relative values are ignored", {{"XDG_RUNTIME_DIR", "run"}, {"XDG_CACHE_HOME", "cache"}}, "/home/ann",
         "/home/ann/.cache/com.olvary.desktop"},
        {"empty runtime dir", {{"XDG_RUNTIME_DIR", ""}}, "/home/ann", "/home/ann/.cache/com.olvary.desktop"},
        {"nowhere private", {}, "", std::nullopt},
        {"relative home", {}, "home", std::nullopt},
    };
    for (const auto& c : cases) {
        // The lookup reads only the case's map, so the real environment never leaks in; an absent
        // name gives nullptr as getenv does.
        auto getenv_fn = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        auto got = instance_directory_path(getenv_fn, c.home);
        EXPECT_EQ(got, c.expected) << c.name;
        if (got) {
            EXPECT_FALSE(got->starts_with("/tmp")) << c.name;
        }
    }
}

}  // namespace
