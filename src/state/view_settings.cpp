/*
 * Reads, edits and writes the settings file as a JSON object that keeps every member.
 * parse_settings keeps the whole object in members and pulls zoom out of it, recording problems
 * rather than failing. remembered_scheme and remember_scheme work on members directly, and
 * serialize_settings puts zoom back in before dumping. load_settings and save_settings wrap these
 * with file access; save_settings can move an unreadable file aside before its atomic write.
 */
#include "state/view_settings.hpp"

#include <cmath>
#include <cstring>

#include "platform/files.hpp"
#include "state/window_state.hpp"
#include "window/zoom.hpp"

namespace olvary::state {

LoadedSettings parse_settings(std::string_view text) {
    LoadedSettings out;
    // The last two arguments turn off callbacks and exceptions, so bad JSON comes back as a
    // discarded value instead of throwing.
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        out.problem = "not valid JSON";
        out.unreadable = true;
        return out;
    }
    if (!doc.is_object()) {
        out.problem = "not a JSON object";
        out.unreadable = true;
        return out;
    }
    // The whole object is kept even when a value below is rejected. A bad zoom is then replaced on
    // save, while the other members survive.
    out.settings.members = doc;
    if (auto it = doc.find("zoom"); it != doc.end()) {
        // A non-number becomes NaN so that a single validity test judges every kind of value.
        double zoom = it->is_number() ? it->get<double>() : NAN;
        if (window::is_valid_zoom(zoom))
            out.settings.zoom = zoom;
        else
            out.problem = "\"zoom\" is not a zoom level from 0.25 to 5";
    }
    // A malformed link_schemes only adds a problem; remember_scheme later replaces it with an
    // object. Two problems are joined with "; ".
    if (auto it = doc.find(kLinkSchemesKey); it != doc.end() && !it->is_object()) {
        if (!out.problem.empty()) out.problem += "; ";
        out.problem += std::string("\"") + kLinkSchemesKey + "\" is not an object of schemes";
    }
    return out;
}

std::optional<bool> remembered_scheme(const ViewSettings& settings, const std::string& scheme) {
    auto schemes = settings.members.find(kLinkSchemesKey);
    if (schemes == settings.members.end() || !schemes->is_object()) return std::nullopt;
    auto it = schemes->find(scheme);
    if (it == schemes->end() || !it->is_string()) return std::nullopt;
    // Only the exact strings "open" and "refuse" count; any other value means ask again.
    if (*it == "open") return true;
    if (*it == "refuse") return false;
    return std::nullopt;
}

void remember_scheme(ViewSettings& settings, const std::string& scheme, bool open) {
    // Each level is reset to an object when it is something else, so {"link_schemes": 3} becomes
    // {"link_schemes": {"mailto": "open"}}.
    if (!settings.members.is_object()) settings.members = nlohmann::json::object();
    nlohmann::json& schemes = settings.members[kLinkSchemesKey];
    if (!schemes.is_object()) schemes = nlohmann::json::object();
    schemes[scheme] = open ? "open" : "refuse";
}

std::string serialize_settings(const ViewSettings& settings) {
    nlohmann::json doc = settings.members.is_object() ? settings.members : nlohmann::json::object();
    // zoom is written from the field, overriding whatever value the kept members held.
    doc["zoom"] = settings.zoom;
    return doc.dump(2) + "\n";
}

LoadedSettings load_settings(const std::filesystem::path& file) {
    auto text = platform::read_file(file);
    if (!text) {
        LoadedSettings out;
        out.problem = text.error();
        out.unreadable = true;
        return out;
    }
    // An absent text means no file, which gives the defaults without a problem.
    if (!*text) return {};
    return parse_settings(**text);
}

std::expected<void, std::string> save_settings(const std::filesystem::path& file, const ViewSettings& settings,
                                               bool keep_unreadable) {
    // The settings directory is made with mode 0755.
    if (auto made = platform::make_directories(file.parent_path(), 0755); !made) return made;
    std::error_code ec;
    // The original is renamed to "<name>.broken" only when asked to and only when a file is there,
    // so the new text never overwrites the unreadable one.
    if (keep_unreadable && std::filesystem::exists(file, ec)) {
        std::filesystem::path kept = file;
        kept += ".broken";
        std::filesystem::rename(file, kept, ec);
        if (ec) return std::unexpected("keeping the unreadable " + file.string() + ": " + ec.message());
    }
    return write_file_atomically(file, serialize_settings(settings));
}

}  // namespace olvary::state
