// The file helper of platform/files.hpp on Windows. Paths go to the system in
// extended-length form; permission bits have no Windows meaning and are
// accepted and ignored.
#include "platform/files.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <fstream>

#include "platform/windows/files.hpp"
#include "platform/windows/wide.hpp"

namespace olvary::platform {

namespace {

// The returned string is freed whether or not the call succeeded; an empty folder counts as no
// answer.
std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
    PWSTR folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> dir;
    if (SUCCEEDED(hr) && folder && *folder) dir = std::filesystem::path(folder);
    CoTaskMemFree(folder);
    return dir;
}

}  // namespace

std::optional<std::filesystem::path> state_directory(std::string_view identifier) {
    auto roaming = known_folder(FOLDERID_RoamingAppData);
    if (!roaming) return std::nullopt;
    return *roaming / wide(identifier);
}

// Slashes become backslashes first, since the prefixed form is not normalised by the system. For
// example "C:/Users/a" gives "\\?\C:\Users\a" and "\\srv\share\x" gives "\\?\UNC\srv\share\x";
// relative paths such as "a\b" are returned unchanged.
std::wstring extended_length_path(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    for (auto& c : text)
        if (c == L'/') c = L'\\';
    if (text.starts_with(LR"(\\?\)") || text.starts_with(LR"(\\.\)")) return text;
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') return LR"(\\?\)" + text;
    if (text.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + text.substr(2);
    return text;
}

namespace fs = std::filesystem;

namespace {

// Made absolute first because only absolute paths can take the prefix; if that fails the path is
// used as given.
std::wstring system_path(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return extended_length_path(ec ? path : absolute);
}

std::unexpected<std::string> failure(const std::string& what, DWORD code) {
    return std::unexpected(what + ": " + error_text(code));
}

}  // namespace

// The temporary, named like the target plus ".4711.tmp", is opened without sharing, and
// CREATE_ALWAYS overwrites a leftover of the same pid. Any failure deletes it and leaves the
// target as it was.
std::expected<void, std::string> replace_file(const fs::path& path, std::string_view text, unsigned) {
    const std::wstring target = system_path(path);
    const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    auto failed = [&](const char* what, DWORD code) -> std::expected<void, std::string> {
        DeleteFileW(temp.c_str());
        return failure(what, code);
    };
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed("creating temporary file", GetLastError());
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // WriteFile takes a DWORD count, so larger texts go out in pieces of at most 1 GiB.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        // A call that succeeds but writes nothing is treated as a failure, so the loop cannot spin
        // forever.
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            return failed("writing temporary file", code);
        }
        p += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        return failed("flushing temporary file", code);
    }
    if (!CloseHandle(file)) return failed("closing temporary file", GetLastError());
    // One step, and on disk before it returns.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed("replacing file", GetLastError());
    return {};
}

// The same naming rule as replace_file's temporaries: only all-digit pid parts of one to ten
// characters are considered. A directory error ends the scan without reporting anything.
void remove_stale_temporaries(const fs::path& path, const std::function<bool(long pid)>& is_running) {
    const std::wstring prefix = path.filename().wstring() + L".";
    constexpr std::wstring_view suffix = L".tmp";
    std::error_code ec;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (fs::directory_iterator it(extended_length_path(fs::absolute(dir, ec)), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        const std::wstring digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
            continue;
        const long pid = static_cast<long>(std::stoul(digits));
        if (pid == static_cast<long>(GetCurrentProcessId()) || !is_running(pid)) DeleteFileW(it->path().c_str());
    }
}

// A zero-timeout wait returns WAIT_TIMEOUT only while the process has not yet signalled its exit;
// a handle to an exited process is signalled.
bool process_is_running(long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// The read-only attribute is the only source here: 0444 when set, otherwise 0644.
std::expected<unsigned, std::string> file_mode(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failure("reading attributes", GetLastError());
    return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0644u;
}

// When the file cannot be opened and its attributes cannot be read either, it counts as missing,
// not as an error.
std::expected<std::optional<std::string>, std::string> read_file(const fs::path& path) {
    std::ifstream in(fs::path(system_path(path)), std::ios::binary);
    if (!in) {
        const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
        return std::unexpected("cannot open " + narrow(path.wstring()));
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::unexpected("cannot read " + narrow(path.wstring()));
    return text;
}

// A file or folder that is already gone counts as success.
std::expected<void, std::string> remove_file(const fs::path& path) {
    if (DeleteFileW(system_path(path).c_str())) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return failure("removing file", code);
}

std::expected<void, std::string> make_directories(const fs::path& dir, unsigned) {
    std::error_code ec;
    fs::create_directories(fs::path(system_path(dir)), ec);
    if (ec) return std::unexpected("creating " + narrow(dir.wstring()) + ": " + ec.message());
    return {};
}

// A result equal to the buffer length means truncation, so the buffer doubles from MAX_PATH until
// it reaches 32768 characters.
std::expected<fs::path, std::string> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return failure("GetModuleFileNameW", GetLastError());
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        if (buffer.size() >= 32768) return std::unexpected("executable path too long");
        buffer.resize(buffer.size() * 2);
    }
}

fs::path account_home() { return known_folder(FOLDERID_Profile).value_or(fs::path()); }

// The profile folder: Windows programs do not take their home from $HOME.
fs::path home_dir() { return account_home(); }

std::expected<fs::path, std::string> user_dir(UserDir which) {
    // Configuration roams with the user; data and cache stay on the machine.
    auto dir = known_folder(which == UserDir::Config ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData);
    if (!dir) return std::unexpected("the known-folder service gave no folder");
    return *dir;
}

}  // namespace olvary::platform
