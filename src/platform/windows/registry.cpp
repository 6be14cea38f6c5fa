#include "platform/windows/registry.hpp"

#include <windows.h>

namespace olvary::win32 {

namespace {

HKEY root(reg::Hive hive) { return hive == reg::Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

HKEY handle(reg::Key key) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(key)); }
reg::Key key_of(HKEY key) { return static_cast<reg::Key>(reinterpret_cast<std::uintptr_t>(key)); }

const wchar_t* w(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::unexpected<reg::HResult> failure(LSTATUS status) {
    return std::unexpected(reg::hresult_from_win32(static_cast<std::uint32_t>(status)));
}

}  // namespace

reg::Registry system_registry() {
    reg::Registry r;
    r.create_key = [](reg::Hive hive, const std::u16string& path,
                      std::uint32_t access) -> std::expected<reg::Key, reg::HResult> {
        HKEY key = nullptr;
        const LSTATUS s = RegCreateKeyExW(root(hive), w(path), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                          &key, nullptr);
        if (s != ERROR_SUCCESS) return failure(s);
        return key_of(key);
    };
    r.open_key = [](reg::Hive hive, const std::u16string& path,
                    std::uint32_t access) -> std::expected<reg::Key, reg::HResult> {
        HKEY key = nullptr;
        const LSTATUS s = RegOpenKeyExW(root(hive), w(path), 0, access, &key);
        if (s != ERROR_SUCCESS) return failure(s);
        return key_of(key);
    };
    r.query_value = [](reg::Key key, const std::u16string& name) -> std::expected<reg::Value, reg::HResult> {
        // Size and type first, then the data; a value that grew in between
        // is asked for again.
        for (;;) {
            DWORD type = 0;
            DWORD size = 0;
            LSTATUS s = RegQueryValueExW(handle(key), w(name), nullptr, &type, nullptr, &size);
            if (s != ERROR_SUCCESS) return failure(s);
            reg::Value value{static_cast<std::uint32_t>(type), std::vector<std::uint8_t>(size)};
            DWORD got = size;
            s = RegQueryValueExW(handle(key), w(name), nullptr, &type, value.data.data(), &got);
            if (s == ERROR_MORE_DATA) continue;
            if (s != ERROR_SUCCESS) return failure(s);
            value.type = static_cast<std::uint32_t>(type);
            value.data.resize(got);
            return value;
        }
    };
    r.set_value = [](reg::Key key, const std::u16string& name,
                     const reg::Value& value) -> std::expected<void, reg::HResult> {
        const LSTATUS s = RegSetValueExW(handle(key), w(name), 0, value.type, value.data.data(),
                                         static_cast<DWORD>(value.data.size()));
        if (s != ERROR_SUCCESS) return failure(s);
        return {};
    };
    r.delete_value = [](reg::Key key, const std::u16string& name) -> std::expected<void, reg::HResult> {
        const LSTATUS s = RegDeleteValueW(handle(key), w(name));
        if (s != ERROR_SUCCESS) return failure(s);
        return {};
    };
    r.close_key = [](reg::Key key) -> std::expected<void, reg::HResult> {
        const LSTATUS s = RegCloseKey(handle(key));
        if (s != ERROR_SUCCESS) return failure(s);
        return {};
    };
    return r;
}

}  // namespace olvary::win32
