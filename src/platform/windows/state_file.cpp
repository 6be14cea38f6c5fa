// Also the Windows side of window_state::write_file_atomically.
#include "platform/windows/state_file.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/windows/wide.hpp"
#include "state/window_state.hpp"

namespace olvary::win32 {

// The roaming AppData folder with the identifier appended, or nothing when the folder can't be
// found; the directory is not created here.
std::optional<std::filesystem::path> state_directory(std::string_view identifier) {
    PWSTR folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> dir;
    if (SUCCEEDED(hr) && folder && *folder) dir = std::filesystem::path(folder) / wide(identifier);
    // CoTaskMemFree accepts null, so the folder string is freed in every case.
    CoTaskMemFree(folder);
    return dir;
}

std::wstring extended_length_path(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    for (auto& c : text)
        if (c == L'/') c = L'\\';
    // Already in extended-length or device form, so it is returned as it is.
    if (text.starts_with(LR"(\\?\)") || text.starts_with(LR"(\\.\)")) return text;
    // Drive path: for example, C:\a\b becomes \\?\C:\a\b, which lifts the MAX_PATH length limit.
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') return LR"(\\?\)" + text;
    // UNC path: \\host\share\f becomes \\?\UNC\host\share\f.
    if (text.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + text.substr(2);
    // Other forms pass through unchanged; write_file_atomically makes its path absolute before
    // calling this.
    return text;
}

}  // namespace olvary::win32

namespace olvary::window_state {

// The new text goes to a temporary file beside the old one, is flushed to
// disk, and then replaces the old file in one step; any failure before the
// replace leaves the old file whole and removes the temporary one.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
    using win32::extended_length_path;
    const std::wstring target = extended_length_path(std::filesystem::absolute(path));
    // The process id in the name keeps two processes that write the same state file from sharing
    // one temporary file.
    const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    auto failed = [&](const char* what, DWORD code) -> Status {
        DeleteFileW(temp.c_str());
        return std::unexpected(std::string(what) + ": " + win32::error_text(code));
    };
    // Share mode 0 keeps other processes from opening the temporary file while it is written, and
    // CREATE_ALWAYS truncates a leftover one.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed("creating temporary state file", GetLastError());
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // WriteFile takes a DWORD count, so large texts are written in chunks of at most 1 GiB.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        // A write of zero bytes counts as a failure, so the loop can't spin forever.
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            return failed("writing state file", code);
        }
        p += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        return failed("flushing state file", code);
    }
    if (!CloseHandle(file)) return failed("closing state file", GetLastError());
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed("replacing state file", GetLastError());
    return {};
}

}  // namespace olvary::window_state
