// The compiled-in configuration record: identity, facility settings, the
// local asset table, the default window icon and the permission manifests.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/identity.hpp"

namespace olvary {

struct Identity {
    std::string product_name;
    std::string version;
    int version_major = 0, version_minor = 0, version_patch = 0;
    std::string identifier;
    std::string author;
    std::string description;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, row-major, no padding
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct Manifest {
    std::string name;  // "" for the program's own manifest
    std::vector<Permission> permissions;
};

struct Config {
    Identity identity;
    nlohmann::json facility_settings;  // object: facility name -> settings
    std::optional<RgbaImage> default_window_icon;
    std::vector<Manifest> manifests;

    std::optional<nlohmann::json> settings_of(std::string_view facility) const;
    // Decompressed content of a local asset by path ("/index.html").
    std::optional<std::string> asset(std::string_view path) const;
};

inline constexpr std::string_view kDeepLinkScheme = "olvary";

// Loads the application icon at the system's standard size; may find none.
using IconLoader = std::function<std::optional<RgbaImage>()>;

std::expected<std::shared_ptr<const Config>, std::string> build_config(const IconLoader& load_icon);

// Builds the record on a thread of its own with an 8 MiB stack and waits for
// it. Errors carry the message to print.
std::expected<std::shared_ptr<const Config>, std::string> build_config_on_thread(const IconLoader& load_icon);

}  // namespace olvary
