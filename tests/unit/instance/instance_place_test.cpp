/*
 * Tests where instance_directory_path places the per-user instance folder. It uses XDG_RUNTIME_DIR
 * when that is absolute, else XDG_STATE_HOME when absolute, else home/.local/state, and in each
 * case appends com.olvary.desktop. With no absolute home and neither variable usable it returns
 * nullopt. XDG_CACHE_HOME is never consulted. The environment is read through an injected lookup
 * over a map, so the real process environment is never touched.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "instance/instance_place.hpp"

namespace {

using olvary::instance::instance_directory_path;

// The trailing-slash case shows the base is joined without leaving a doubled slash.
TEST(InstanceDirectory, RuntimeDirElseTheUsersStateDirNeverCacheOrTmp) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string home;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"runtime dir", {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"XDG_STATE_HOME", "/s"}}, "/home/ann",
         "/run/user/1000/com.olvary.desktop"},
        {"trailing slash", {{"XDG_RUNTIME_DIR", "/run/user/1000/"}}, "/home/ann", "/run/user/1000/com.olvary.desktop"},
        // The web process's sandbox is given the cache and data folders.
        {"no runtime dir: state home, not cache home",
         {{"XDG_STATE_HOME", "/home/ann/.state-x"}, {"XDG_CACHE_HOME", "/home/ann/.cache-x"}}, "/home/ann",
         "/home/ann/.state-x/com.olvary.desktop"},
        {"no runtime dir, no state home", {{"XDG_CACHE_HOME", "/home/ann/.cache"}}, "/home/ann",
         "/home/ann/.local/state/com.olvary.desktop"},
        {"relative values are ignored", {{"XDG_RUNTIME_DIR", "run"}, {"XDG_STATE_HOME", "state"}}, "/home/ann",
         "/home/ann/.local/state/com.olvary.desktop"},
        {"empty runtime dir", {{"XDG_RUNTIME_DIR", ""}}, "/home/ann", "/home/ann/.local/state/com.olvary.desktop"},
        {"nowhere private", {}, "", std::nullopt},
        {"relative home", {}, "home", std::nullopt},
    };
    for (const auto& c : cases) {
        // Stands in for getenv: it returns nullptr for an absent name and a pointer into the
        // case's string otherwise. That pointer stays valid because c outlives the call.
        auto getenv_fn = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(instance_directory_path(getenv_fn, c.home), c.expected) << c.name;
    }
}

}  // namespace
