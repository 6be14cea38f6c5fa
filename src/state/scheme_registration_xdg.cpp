/*
 * Builds and maintains the per-user desktop entry that hands a URL scheme to this executable.
 * scheme_entry_text produces the wanted entry. installed_scheme_entry decides whether a
 * system-wide entry already points at this same executable. scheme_entry_step combines that answer
 * with the current per-user file to choose leave, write or remove, and update_scheme_entry carries
 * out the choice. Recognising an entry shaped like ours is kept apart from reading any entry's
 * program, so removal is limited to entries that have only our keys.
 */
#include "state/scheme_registration_xdg.hpp"

#include "app/identity.hpp"
#include "platform/files.hpp"
#include "text/desktop_entry.hpp"

namespace olvary::state {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> existing_text(const fs::path& path) {
    // Any read error is folded into "no text", the same as a missing file.
    return platform::read_file(path).value_or(std::nullopt);
}

std::optional<fs::path> resolved_path(const fs::path& path) {
    std::error_code error;
    // canonical follows links and needs the path to exist. A missing or unresolvable path yields
    // nothing instead of throwing.
    fs::path resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

}  // namespace

std::string scheme_entry_id() { return std::string(kIdentifier) + ".desktop"; }

std::string scheme_entry_text(const std::string& executable, const std::string& scheme) {
    // %u is the field code for a single URL. Only the executable is quoted; then the whole Exec
    // value is escaped.
    const std::string exec = text::quote_exec_argument(executable) + " %u";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + std::string(kProductName) + "\n"
           "Exec=" + text::escape_string_value(exec) + "\n"
           "MimeType=x-scheme-handler/" + scheme + ";\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

bool is_scheme_registration_entry(const std::string& text, const std::string& scheme) {
    auto entry = text::read_desktop_entry(text);
    if (!entry) return false;
    // Any key outside this list, such as an added Icon, makes the entry count as not ours.
    static constexpr std::string_view kOurs[] = {"Type", "Name", "Exec", "MimeType", "NoDisplay", "Terminal"};
    for (const auto& [key, value] : entry->keys) {
        bool known = false;
        for (auto k : kOurs) known = known || key == k;
        if (!known) return false;
    }
    const std::string mime = entry->string("MimeType");
    // For the scheme "myapp", both "x-scheme-handler/myapp;" and the same text without the final
    // semicolon are accepted.
    return entry->is_true("NoDisplay") &&
           (mime == "x-scheme-handler/" + scheme + ";" || mime == "x-scheme-handler/" + scheme);
}

std::optional<std::string> scheme_entry_program(const std::string& text, const std::string& scheme) {
    auto entry = text::read_desktop_entry(text);
    if (!entry || entry->is_true("Hidden")) return std::nullopt;
    bool declared = false;
    // MimeType is read as a list, and the scheme must appear as one exact item. For example,
    // "text/html;x-scheme-handler/myapp;" declares myapp.
    for (const auto& type : entry->strings("MimeType")) declared = declared || type == "x-scheme-handler/" + scheme;
    if (!declared) return std::nullopt;
    // Exec is split into arguments under the Desktop Entry quoting rules; its first word is the
    // program.
    auto argv = text::exec_arguments(entry->string("Exec"));
    if (!argv) return std::nullopt;
    return argv->front();
}

std::optional<std::string> installed_scheme_entry(const std::vector<std::string>& system_data_dirs,
                                                  const std::string& executable, const std::string& scheme,
                                                  const FindInPath& find_in_path) {
    for (const auto& dir : system_data_dirs) {
        // Entries in the list that are empty or not absolute are skipped.
        if (dir.empty() || dir.front() != '/') continue;
        const std::string path = dir + "/applications/" + scheme_entry_id();
        auto text = existing_text(path);
        if (!text) continue;
        // The first entry found is the one desktops use; a later one is shadowed.
        const auto program = scheme_entry_program(*text, scheme);
        // The first entry that exists decides. If it does not hand over the scheme, later
        // directories are not consulted.
        if (!program) return std::nullopt;
        std::vector<fs::path> candidates;
        // A program containing a slash is taken as a path. A bare name is tried beside the data
        // directory, then on PATH. For /usr/share with Exec "olvary %u", the first candidate is
        // /usr/bin/olvary.
        if (program->find('/') != std::string::npos) {
            candidates.emplace_back(*program);
        } else {
            candidates.push_back(fs::path(dir).parent_path() / "bin" / *program);
            if (find_in_path)
                if (auto found = find_in_path(*program)) candidates.emplace_back(*found);
        }
        // Both sides are canonicalised, so a link in a bin folder pointing at the real binary
        // still matches. If this executable cannot be resolved, no candidate matches.
        const auto self = resolved_path(executable);
        for (const auto& candidate : candidates)
            if (self && resolved_path(candidate) == self) return path;
        return std::nullopt;
    }
    return std::nullopt;
}

SchemeEntryStep scheme_entry_step(bool installed, const std::optional<std::string>& existing,
                                  const std::string& wanted, const std::string& scheme) {
    if (installed)
        return existing && is_scheme_registration_entry(*existing, scheme) ? SchemeEntryStep::Remove
                                                                            : SchemeEntryStep::Leave;
    // Comparing whole texts means an unchanged entry costs no write. A moved executable changes
    // Exec and so forces a write.
    return existing == wanted ? SchemeEntryStep::Leave : SchemeEntryStep::Write;
}

std::expected<void, std::string> update_scheme_entry(const fs::path& applications_dir, const std::string& executable,
                                                     const std::string& scheme, bool installed) {
    const fs::path path = applications_dir / scheme_entry_id();
    const std::string wanted = scheme_entry_text(executable, scheme);
    // The current file is read first so the step can compare it with the wanted text; an
    // unreadable file reads as missing.
    switch (scheme_entry_step(installed, existing_text(path), wanted, scheme)) {
        case SchemeEntryStep::Leave: return {};
        case SchemeEntryStep::Remove: return platform::remove_file(path);
        case SchemeEntryStep::Write:
            // Only the Write step creates the folder; Leave touches nothing, and Remove only
            // deletes the file.
            if (auto made = platform::make_directories(applications_dir, 0700); !made) return made;
            // Replaced in one step, so a reader never sees half an entry.
            return platform::replace_file(path, wanted, 0644);
    }
    // Reached only for a value outside the enum, which then behaves as Leave.
    return {};
}

}  // namespace olvary::state
