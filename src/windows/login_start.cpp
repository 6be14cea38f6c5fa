/*
 * Turns login start on or off, or reports it, through the Registry function record. The entry is a
 * Run value holding the command line, plus a binary mark under the StartupApproved key when that
 * key already exists. Each action tries the machine-wide hive first. Enabling falls back to the
 * per-user hive only on access denied, and disabling clears both hives. The check accepts the Run
 * value from either hive but reports off when the approval data of either hive says so. Every key
 * is opened and closed inside one helper call, so no handle outlives it.
 */
#include "windows/login_start.hpp"

#include <algorithm>
#include <optional>

#include "text/utf16.hpp"

namespace olvary::windows {

using text::is_valid_utf16;
using text::utf16_from_le_bytes;
using text::utf16_to_utf8;
using text::utf16le_bytes;
using text::utf8_to_utf16;

namespace {

using Done = std::expected<void, HResult>;

// Every key is closed within the operation that opened it. The first error
// wins: a failed call is reported before a failed close.
template <class T>
std::expected<T, HResult> close_after(const Registry& registry, Key key, std::expected<T, HResult> result) {
    // The key is closed even when the call failed, and before either result is looked at.
    auto closed = registry.close_key(key);
    if (!result) return result;
    if (!closed) return std::unexpected(closed.error());
    return result;
}

const std::vector<std::uint8_t>& approved_bytes() {
    static const std::vector<std::uint8_t> bytes = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return bytes;
}

Done write_entry(const Registry& registry, Hive hive, const LoginStartSettings& settings) {
    const std::u16string name = utf8_to_utf16(settings.entry_name);

    // create_key makes the Run key if it is missing, unlike the approval key below, which is only
    // opened.
    auto run = registry.create_key(hive, kRunKey, KEY_READ | KEY_WRITE);
    if (!run) return std::unexpected(run.error());
    Value text{REG_SZ, utf16le_bytes(run_value_text(settings))};
    if (auto done = close_after(registry, *run, registry.set_value(*run, name, text)); !done) return done;

    // Explorer keeps approval values only where this key exists; it is
    // never created here.
    auto approved = registry.open_key(hive, kApprovedKey, KEY_WRITE);
    if (!approved) {
        // A missing approval key is success: the Run value already written stands alone.
        if (approved.error() == E_FILE_NOT_FOUND) return {};
        return std::unexpected(approved.error());
    }
    // The last eight of these twelve bytes are zero, so approval_says_off reads this mark as on.
    Value mark{REG_BINARY, approved_bytes()};
    return close_after(registry, *approved, registry.set_value(*approved, name, mark));
}

// A value that may be missing (key or value): nothing when it is, an error
// for any other failure. The key is closed before returning.
std::expected<std::optional<Value>, HResult> read_optional_value(const Registry& registry, Hive hive,
                                                                      const std::u16string& key,
                                                                      const std::u16string& name) {
    auto opened = registry.open_key(hive, key, KEY_READ);
    if (!opened) {
        if (opened.error() == E_FILE_NOT_FOUND) return std::nullopt;
        return std::unexpected(opened.error());
    }
    auto value = registry.query_value(*opened, name);
    auto closed = registry.close_key(*opened);
    // Precedence runs as follows: first a query failure other than not-found, then a failed close,
    // then a missing value, which is reported as nothing.
    if (!value && value.error() != E_FILE_NOT_FOUND) return std::unexpected(value.error());
    if (!closed) return std::unexpected(closed.error());
    if (!value) return std::nullopt;
    return std::move(*value);
}

// Whether the Run value is there, or why that cannot be told.
std::expected<bool, HResult> entry_present(const Registry& registry, Hive hive, const std::u16string& name) {
    auto value = read_optional_value(registry, hive, kRunKey, name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return false;
    const Value& entry = **value;
    // Only presence and readability count here. The text is never compared with run_value_text, so
    // an entry holding another command still reads as present.
    if (entry.type != REG_SZ && entry.type != REG_EXPAND_SZ) return std::unexpected(E_INVALID_DATA);
    std::u16string text = utf16_from_le_bytes(entry.data);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    if (!is_valid_utf16(text)) return std::unexpected(E_NO_UNICODE_TRANSLATION);
    return true;
}

// Whether the approval value of `hive` says the user switched the entry off.
std::expected<bool, HResult> switched_off(const Registry& registry, Hive hive, const std::u16string& name) {
    auto value = read_optional_value(registry, hive, kApprovedKey, name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return false;
    return approval_says_off((*value)->data);
}

Done delete_entry(const Registry& registry, Hive hive, const std::u16string& name) {
    auto run = registry.open_key(hive, kRunKey, KEY_WRITE);
    if (!run) {
        if (run.error() == E_FILE_NOT_FOUND) return {};
        return std::unexpected(run.error());
    }
    auto done = close_after(registry, *run, registry.delete_value(*run, name));
    // A value that is already gone counts as deleted, so disabling twice succeeds.
    if (!done && done.error() == E_FILE_NOT_FOUND) return {};
    return done;
}

}  // namespace

std::u16string run_value_text(const LoginStartSettings& settings) {
    // Example: command C:\Apps\o.exe with extra_args {"--hidden"} gives "C:\Apps\o.exe --hidden".
    // An argument containing spaces is not quoted either.
    std::string text = settings.command;
    for (const auto& arg : settings.extra_args) {
        text += ' ';
        text += arg;
    }
    return utf8_to_utf16(text);
}

bool approval_says_off(std::span<const std::uint8_t> data) {
    if (data.size() < 8) return false;
    auto tail = data.last(8);
    return std::any_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b != 0; });
}

std::expected<void, HResult> enable_login_start(const Registry& registry, const LoginStartSettings& settings) {
    auto machine = write_entry(registry, Hive::LocalMachine, settings);
    // Any outcome on the machine hive other than access denied, success included, is final. Only a
    // denied write is retried per user.
    if (machine || machine.error() != E_ACCESS_DENIED) return machine;
    return write_entry(registry, Hive::CurrentUser, settings);
}

std::expected<void, HResult> disable_login_start(const Registry& registry, const LoginStartSettings& settings) {
    const std::u16string name = utf8_to_utf16(settings.entry_name);
    auto machine = delete_entry(registry, Hive::LocalMachine, name);
    // The per-user value is deleted even after the machine value went, so an entry written per
    // user is cleared too.
    if (!machine && machine.error() != E_ACCESS_DENIED) return machine;
    return delete_entry(registry, Hive::CurrentUser, name);
}

std::expected<bool, HResult> is_login_start_enabled(const Registry& registry, const LoginStartSettings& settings) {
    const std::u16string name = utf8_to_utf16(settings.entry_name);
    auto machine = entry_present(registry, Hive::LocalMachine, name);
    if (!machine) return machine;
    // A machine entry that is present skips the per-user read. With neither present, the answer is
    // false, or the per-user error.
    if (!*machine) {
        auto user = entry_present(registry, Hive::CurrentUser, name);
        if (!user || !*user) return user;
    }
    // The user may have switched the entry off in either hive, whichever
    // hive holds it.
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        auto off = switched_off(registry, hive, name);
        if (!off) return std::unexpected(off.error());
        if (*off) return false;
    }
    return true;
}

}  // namespace olvary::windows
