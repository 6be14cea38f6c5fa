// A small seam over the Windows registry, so that the login-entry and
// URL-scheme algorithms can be written portably and tested against an
// in-memory registry. Errors are Win32 codes carried as HRESULTs.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace olvary::windows {

enum class Hive { LocalMachine, CurrentUser };

// Win32 value types that the algorithms look at.
enum : std::uint32_t { REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7 };

using HResult = std::uint32_t;
inline constexpr HResult hresult_from_win32(std::uint32_t code) {
    return code == 0 ? 0u : (0x80070000u | (code & 0xFFFFu));
}
inline constexpr HResult E_FILE_NOT_FOUND = hresult_from_win32(2);
inline constexpr HResult E_ACCESS_DENIED = hresult_from_win32(5);
inline constexpr HResult E_INVALID_DATA = hresult_from_win32(13);
inline constexpr HResult E_NO_UNICODE_TRANSLATION = hresult_from_win32(1113);

// Access masks as the Windows API defines them.
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;

struct Value {
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;  // raw bytes, UTF-16LE for string types
};

using Key = std::uint64_t;  // opaque handle

// One record of functions per registry; a real Windows adapter and the
// in-memory test registry both fill it.
struct Registry {
    // RegCreateKeyExW (REG_OPTION_NON_VOLATILE, no class)
    std::function<std::expected<Key, HResult>(Hive, const std::u16string& path, std::uint32_t access)> create_key;
    // RegOpenKeyExW
    std::function<std::expected<Key, HResult>(Hive, const std::u16string& path, std::uint32_t access)> open_key;
    // RegQueryValueExW (size and type, then data)
    std::function<std::expected<Value, HResult>(Key, const std::u16string& name)> query_value;
    // RegSetValueExW; data.size() is the byte count handed to the system
    std::function<std::expected<void, HResult>(Key, const std::u16string& name, const Value&)> set_value;
    // RegDeleteValueW
    std::function<std::expected<void, HResult>(Key, const std::u16string& name)> delete_value;
    // RegCloseKey
    std::function<std::expected<void, HResult>(Key)> close_key;
};

}  // namespace olvary::windows
