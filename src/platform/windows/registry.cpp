/*
 * Implements the registry seam on advapi32. system_registry fills each function slot of a
 * windows::Registry with a lambda that calls the matching Reg*W function. Keys cross the seam as
 * integers that hold the HKEY bits, and names are UTF-16 strings read as wchar_t. Any status other
 * than ERROR_SUCCESS becomes an HResult failure. A key returned by create_key or open_key stays
 * open until it is passed to close_key.
 */
#include "platform/windows/registry.hpp"

#include <windows.h>

namespace olvary::platform {

namespace {

HKEY root(windows::Hive hive) { return hive == windows::Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// handle and key_of only reinterpret the bits, so handle(key_of(h)) gives back h.
HKEY handle(windows::Key key) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(key)); }
windows::Key key_of(HKEY key) { return static_cast<windows::Key>(reinterpret_cast<std::uintptr_t>(key)); }

// Works because wchar_t on Windows is 16 bits, like char16_t; the pointer is valid only while text
// lives.
const wchar_t* w(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::unexpected<windows::HResult> failure(LSTATUS status) {
    return std::unexpected(windows::hresult_from_win32(static_cast<std::uint32_t>(status)));
}

}  // namespace

windows::Registry system_registry() {
    windows::Registry r;
    r.create_key = [](windows::Hive hive, const std::u16string& path,
                      std::uint32_t access) -> std::expected<windows::Key, windows::HResult> {
        HKEY key = nullptr;
        // Opens the key if it exists and creates it otherwise; no disposition is asked for, so the
        // caller can't tell which of the two happened.
        const LSTATUS s = RegCreateKeyExW(root(hive), w(path), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                          &key, nullptr);
        if (s != ERROR_SUCCESS) return failure(s);
        return key_of(key);
    };
    r.open_key = [](windows::Hive hive, const std::u16string& path,
                    std::uint32_t access) -> std::expected<windows::Key, windows::HResult> {
        HKEY key = nullptr;
        const LSTATUS s = RegOpenKeyExW(root(hive), w(path), 0, access, &key);
        if (s != ERROR_SUCCESS) return failure(s);
        return key_of(key);
    };
    r.query_value = [](windows::Key key, const std::u16string& name) -> std::expected<windows::Value, windows::HResult> {
        // Size and type first, then the data; a value that grew in between
        // is asked for again.
        for (;;) {
            DWORD type = 0;
            DWORD size = 0;
            // With no buffer, the call reports only the type and the number of bytes the data
            // needs.
            LSTATUS s = RegQueryValueExW(handle(key), w(name), nullptr, &type, nullptr, &size);
            if (s != ERROR_SUCCESS) return failure(s);
            windows::Value value{static_cast<std::uint32_t>(type), std::vector<std::uint8_t>(size)};
            DWORD got = size;
            s = RegQueryValueExW(handle(key), w(name), nullptr, &type, value.data.data(), &got);
            // The value grew after the size query (for example, 10 bytes were asked for and 14 are
            // stored now), so the loop asks for the size again.
            if (s == ERROR_MORE_DATA) continue;
            if (s != ERROR_SUCCESS) return failure(s);
            value.type = static_cast<std::uint32_t>(type);
            // got can be less than size if the value shrank in between, so the data is cut to the
            // bytes actually returned.
            value.data.resize(got);
            return value;
        }
    };
    r.set_value = [](windows::Key key, const std::u16string& name,
                     const windows::Value& value) -> std::expected<void, windows::HResult> {
        const LSTATUS s = RegSetValueExW(handle(key), w(name), 0, value.type, value.data.data(),
                                         static_cast<DWORD>(value.data.size()));
        if (s != ERROR_SUCCESS) return failure(s);
        return {};
    };
    r.delete_value = [](windows::Key key, const std::u16string& name) -> std::expected<void, windows::HResult> {
        const LSTATUS s = RegDeleteValueW(handle(key), w(name));
        if (s != ERROR_SUCCESS) return failure(s);
        return {};
    };
    r.close_key = [](windows::Key key) -> std::expected<void, windows::HResult> {
        const LSTATUS s = RegCloseKey(handle(key));
        if (s != ERROR_SUCCESS) return failure(s);
        return {};
    };
    return r;
}

}  // namespace olvary::platform
