#include "platform/thread.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace olvary::platform {

namespace {

struct Job {
    const char* name;
    const std::function<void()>* body;
};

// Named from inside, through kernel32's SetThreadDescription where the
// system has it (this MinGW does not declare it).
void name_this_thread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = kernel ? reinterpret_cast<SetDescription>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    if (set) set(GetCurrentThread(), wide(name).c_str());
}

DWORD WINAPI start(LPVOID data) {
    auto* job = static_cast<Job*>(data);
    name_this_thread(job->name);
    (*job->body)();
    return 0;
}

}  // namespace

std::expected<void, std::string> run_on_thread(const char* name, std::size_t stack_size,
                                               const std::function<void()>& body) {
    Job job{name, &body};
    // The size is reserved, not committed: the thread gets all of it.
    HANDLE thread = CreateThread(nullptr, stack_size, start, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return std::unexpected(error_text(GetLastError()));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

}  // namespace olvary::platform
