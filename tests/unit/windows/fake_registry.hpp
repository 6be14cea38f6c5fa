// An in-memory registry behind the registry seam. It keeps keys and typed
// values per hive, can play a standard user (writes to the machine-wide hive
// are refused), can be told to fail one call, records every call, and checks
// that handles are used with the access they were opened with and that every
// opened key gets closed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "windows/registry.hpp"

namespace olvary::test {

// Each hive is a map from lowercased key path to a map of lowercased value names. Handles are
// numbers that point at a record of the hive, path and access they were opened with. Every seam
// call is checked against that record and appended to calls.
class FakeRegistry {
public:
    using Hive = windows::Hive;
    using HResult = windows::HResult;

    // These use the same bit values as the Windows registry access rights; open() and the value
    // calls test them with bitwise and.
    static constexpr std::uint32_t KEY_QUERY_VALUE = 0x1;
    static constexpr std::uint32_t KEY_SET_VALUE = 0x2;
    static constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x4;
    // Built from Win32 error 6 through the seam's conversion. It is returned for any handle that
    // is not in the open set.
    static constexpr HResult E_INVALID_HANDLE = windows::hresult_from_win32(6);

    struct Call {
        // op is always set. For calls on a handle, hive, path and access are copied from the
        // handle, not from the caller.
        std::string op;  // create_key, open_key, query_value, set_value, delete_value, close_key
        Hive hive = Hive::CurrentUser;
        std::u16string path;
        std::u16string name;
        std::uint32_t access = 0;
        std::uint32_t type = 0;
        std::size_t bytes = 0;  // byte count handed to set_value
        // 0 means success; otherwise the error the call returned.
        HResult result = 0;
    };

    // Play a process without administrative rights: opening or creating a
    // machine-wide key for writing, setting and deleting there are refused.
    bool deny_machine_writes = false;

    // Every seam call in order, failed ones included.
    std::vector<Call> calls;
    std::vector<std::string> misuse;  // handles used after close, closed twice, unknown

    // Make a matching call fail with `code`: the first one, or the one after
    // `skip` matching calls went through (path compared without case).
    void fail(std::string op, Hive hive, std::u16string path, HResult code, int skip = 0) {
        // The path is stored lowercased, so injected() compares it against the lowercased call
        // path.
        failures_.push_back({std::move(op), hive, lower(path), code, skip});
    }

    // Creates the key and each ancestor. For example, "A\B\c" creates "a", "a\b" and "a\b\c". An
    // empty path creates only the "" key.
    void add_key(Hive hive, const std::u16string& path) {
        std::u16string p = lower(path);
        for (std::size_t i = 0; i <= p.size(); ++i)
            if (i == p.size() || p[i] == u'\\') hive_of(hive)[p.substr(0, i)];
    }
    // The key chain is created first, so put alone makes the value readable through open_key.
    void put(Hive hive, const std::u16string& path, const std::u16string& name, windows::Value value) {
        add_key(hive, path);
        hive_of(hive)[lower(path)][lower(name)] = std::move(value);
    }
    bool has_key(Hive hive, const std::u16string& path) const {
        const auto& h = hives_[index(hive)];
        return h.find(lower(path)) != h.end();
    }
    // nullopt when either the key or the value is missing.
    std::optional<windows::Value> get(Hive hive, const std::u16string& path, const std::u16string& name) const {
        const auto& h = hives_[index(hive)];
        auto key = h.find(lower(path));
        if (key == h.end()) return std::nullopt;
        auto value = key->second.find(lower(name));
        if (value == key->second.end()) return std::nullopt;
        return value->second;
    }
    std::size_t open_handles() const { return open_.size(); }
    // Calls of one op, kept in their original order.
    std::vector<Call> calls_of(const std::string& op) const {
        std::vector<Call> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const Call& c) { return c.op == op; });
        return out;
    }

    // The seam; the fake must outlive it and stay where it is.
    windows::Registry seam() {
        windows::Registry r;
        r.create_key = [this](Hive hive, const std::u16string& path, std::uint32_t access) {
            return open(Call{"create_key", hive, path, {}, access}, true);
        };
        r.open_key = [this](Hive hive, const std::u16string& path, std::uint32_t access) {
            return open(Call{"open_key", hive, path, {}, access}, false);
        };
        // Checks run in order: handle, query access, injected failure, lookup. An injected failure
        // is consumed only when the first two pass.
        r.query_value = [this](windows::Key key, const std::u16string& name) -> std::expected<windows::Value, HResult> {
            Call call{"query_value"};
            call.name = name;
            auto handle = use(key, call);
            HResult err = handle ? 0 : E_INVALID_HANDLE;
            if (!err && !((*handle)->access & KEY_QUERY_VALUE)) err = windows::E_ACCESS_DENIED;
            if (!err) err = injected(call);
            std::optional<windows::Value> found;
            if (!err) {
                auto& values = hive_of(call.hive)[lower(call.path)];
                auto it = values.find(lower(name));
                if (it == values.end()) err = windows::E_FILE_NOT_FOUND;
                else found = it->second;
            }
            // type is recorded only when a value was found.
            if (found) call.type = found->type;
            return record(call, err, found);
        };
        r.set_value = [this](windows::Key key, const std::u16string& name,
                             const windows::Value& value) -> std::expected<void, HResult> {
            Call call{"set_value"};
            call.name = name;
            call.type = value.type;
            call.bytes = value.data.size();
            auto handle = use(key, call);
            HResult err = handle ? 0 : E_INVALID_HANDLE;
            // A write needs set-value access and a hive that is not refused. Either one missing
            // gives access denied.
            if (!err && (!((*handle)->access & KEY_SET_VALUE) || refused(call.hive))) err = windows::E_ACCESS_DENIED;
            if (!err) err = injected(call);
            // operator[] creates the value or overwrites an existing one with the new type and
            // data.
            if (!err) hive_of(call.hive)[lower(call.path)][lower(name)] = value;
            return record_void(call, err);
        };
        r.delete_value = [this](windows::Key key, const std::u16string& name) -> std::expected<void, HResult> {
            Call call{"delete_value"};
            call.name = name;
            auto handle = use(key, call);
            HResult err = handle ? 0 : E_INVALID_HANDLE;
            if (!err && (!((*handle)->access & KEY_SET_VALUE) || refused(call.hive))) err = windows::E_ACCESS_DENIED;
            if (!err) err = injected(call);
            if (!err) {
                auto& values = hive_of(call.hive)[lower(call.path)];
                // erase returns 0 when there was no such value, and that becomes file not found.
                if (values.erase(lower(name)) == 0) err = windows::E_FILE_NOT_FOUND;
            }
            return record_void(call, err);
        };
        r.close_key = [this](windows::Key key) -> std::expected<void, HResult> {
            Call call{"close_key"};
            auto handle = use(key, call);
            HResult err = handle ? 0 : E_INVALID_HANDLE;
            if (!err) err = injected(call);
            // Erased even after an injected failure, so a later close of the same key is logged as
            // misuse.
            open_.erase(key);  // a failed close still releases the handle
            return record_void(call, err);
        };
        return r;
    }

private:
    using Values = std::map<std::u16string, windows::Value>;
    using Keys = std::map<std::u16string, Values>;
    struct Open {
        Hive hive;
        std::u16string path;
        std::uint32_t access;
    };
    struct Failure {
        std::string op;
        Hive hive;
        std::u16string path;
        HResult code;
        int skip;
    };

    // Index 0 is LocalMachine; every other hive shares index 1.
    static std::size_t index(Hive hive) { return hive == Hive::LocalMachine ? 0 : 1; }
    Keys& hive_of(Hive hive) { return hives_[index(hive)]; }
    // Only ASCII A to Z are folded, so case-insensitive matching covers ASCII letters only.
    static std::u16string lower(std::u16string s) {
        for (auto& c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        return s;
    }
    bool refused(Hive hive) const { return deny_machine_writes && hive == Hive::LocalMachine; }

    // Picks the first registered failure matching op, hive and path. While its skip is above zero
    // it counts down and lets the call pass; then it returns the code once and is removed.
    HResult injected(const Call& call) {
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) {
            return f.op == call.op && f.hive == call.hive && f.path == lower(call.path);
        });
        if (it == failures_.end()) return 0;
        if (it->skip > 0) {
            --it->skip;
            return 0;
        }
        HResult code = it->code;
        failures_.erase(it);
        return code;
    }

    // Fills the call's hive, path and access from the open handle, so records show which key was
    // used. An unknown or closed handle is noted in misuse.
    std::optional<const Open*> use(windows::Key key, Call& call) {
        auto it = open_.find(key);
        if (it == open_.end()) {
            misuse.push_back(call.op + " on a handle that is not open");
            return std::nullopt;
        }
        call.hive = it->second.hive;
        call.path = it->second.path;
        call.access = it->second.access;
        return &it->second;
    }

    // Order matters: an injected failure wins, then a refused create, then a missing key for
    // open_key, then write access refused. With deny_machine_writes set, opening an existing
    // LocalMachine key for query succeeds, but adding KEY_SET_VALUE is denied.
    std::expected<windows::Key, HResult> open(Call call, bool create) {
        HResult err = injected(call);
        const bool writes = call.access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
        if (!err && create && refused(call.hive)) err = windows::E_ACCESS_DENIED;
        if (!err && !create && !has_key(call.hive, call.path)) err = windows::E_FILE_NOT_FOUND;
        if (!err && writes && refused(call.hive)) err = windows::E_ACCESS_DENIED;
        if (err) {
            call.result = err;
            calls.push_back(call);
            return std::unexpected(err);
        }
        // create_key makes the key and its ancestors, or reuses them if present.
        if (create) add_key(call.hive, call.path);
        // Incremented on each open, so no handle number is handed out twice.
        windows::Key key = next_++;
        open_[key] = Open{call.hive, call.path, call.access};
        calls.push_back(call);
        return key;
    }

    // found is dereferenced only when err is 0, which query_value pairs with a found value.
    std::expected<windows::Value, HResult> record(Call& call, HResult err, std::optional<windows::Value>& found) {
        call.result = err;
        calls.push_back(call);
        if (err) return std::unexpected(err);
        return *found;
    }
    std::expected<void, HResult> record_void(Call& call, HResult err) {
        call.result = err;
        calls.push_back(call);
        if (err) return std::unexpected(err);
        return {};
    }

    Keys hives_[2];
    // Handles not yet closed; open_handles() reports their count.
    std::map<windows::Key, Open> open_;
    // Pending one-shot failures in the order fail() added them.
    std::vector<Failure> failures_;
    windows::Key next_ = 0x100;
};

}  // namespace olvary::test
