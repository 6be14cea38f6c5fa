// Two real processes hand over through the named mutex and WM_COPYDATA.
#include <gtest/gtest.h>

#include "platform/windows/single_instance.hpp"
#include "support.hpp"

namespace olvary::platform {
namespace {

using wintest::narrow;
using wintest::wide;

// Each test its own identifier, so that names never meet across tests.
std::string fresh_identifier() {
    // The process id and the counter together make each name distinct. For example, the second
    // call in process 4120 gives "com.olvary.test-4120-2".
    static int n = 0;
    return "com.olvary.test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
}

// Arguments that test quoting and text encoding: an empty one, one with a space, one with a pipe,
// and non-ASCII text.
const std::vector<std::string> kArgs = {"--hidden", "", "with space", "a|b", "Zoë 日本 ✓", "olvary://item/é"};

// The peer's launch mode: the peer executable, "launch", the identifier, then every kArgs entry
// widened from UTF-8.
std::vector<std::wstring> launch_line(const std::string& id) {
    std::vector<std::wstring> line{wintest::peer_exe().wstring(), L"launch", wide(id)};
    for (const auto& a : kArgs) line.push_back(wide(a));
    return line;
}

// The whole command line is forwarded, so the receiver sees the peer's own path first, followed by
// the same list in UTF-8.
std::vector<std::string> expected_args(const std::string& id) {
    std::vector<std::string> args{narrow(wintest::peer_exe().wstring()), "launch", id};
    args.insert(args.end(), kArgs.begin(), kArgs.end());
    return args;
}

// Each of the three object names is the identifier plus a fixed suffix, so two different
// identifiers never share a mutex, a window class or a title.
TEST(SingleInstance, NamesComeFromTheIdentifier) {
    const auto names = instance_names("com.olvary.desktop");
    EXPECT_EQ(names.mutex, L"com.olvary.desktop-sim");
    EXPECT_EQ(names.window_class, L"com.olvary.desktop-sic");
    EXPECT_EQ(names.window_title, L"com.olvary.desktop-siw");
}

TEST(SingleInstance, LaterLaunchHandsItsCommandLineToTheRunningCopyAndEndsWithZero) {
    const std::string id = fresh_identifier();
    std::vector<instance::ForwardedLaunch> received;
    // The first claim for a fresh identifier succeeds. Forwarded launches arrive through this
    // thread's window, so the callback runs only while the thread pumps messages.
    auto guard = try_claim_instance(id, [&](const instance::ForwardedLaunch& l) { received.push_back(l); });
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->window);
    EXPECT_TRUE(FindWindowW(instance_names(id).window_class.c_str(), instance_names(id).window_title.c_str()));

    const auto cwd = wintest::unique_temp(L"Arbeitsverzeichnis-ü");
    std::filesystem::create_directories(cwd);
    // pump=true: the launch sends WM_COPYDATA to a window owned by this thread, which must
    // dispatch it while run waits.
    auto done = wintest::run(launch_line(id), cwd, /*pump=*/true);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->exit_code, 0u) << done->output;
    EXPECT_EQ(done->output, "");  // no warning, and it never claimed
    ASSERT_EQ(received.size(), 1u);
    // The working directory has a non-ASCII name, so the UTF-8 conversion of the forwarded cwd is
    // tested too.
    EXPECT_EQ(received[0].cwd, narrow(cwd.wstring()));
    EXPECT_EQ(received[0].args, expected_args(id));

    // Once released, a new claim with no callback must succeed again.
    release_instance(*guard);
    // Released: the next launch is the running copy.
    auto again = try_claim_instance(id, {});
    ASSERT_TRUE(again);
    release_instance(*again);
}

// A stand-in running copy that keeps the raw message: the wire format is
// what two copies of different versions share.
struct RawMessage {
    // tag keeps dwData of the last WM_COPYDATA, bytes keeps its payload exactly as sent, and count
    // is how many messages arrived.
    ULONG_PTR tag = 0;
    std::string bytes;
    int count = 0;
};
// Non-null only while the raw-payload test waits. raw_proc passes WM_COPYDATA to default handling
// at any other time.
RawMessage* g_raw = nullptr;

LRESULT CALLBACK raw_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COPYDATA && g_raw) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        g_raw->tag = data->dwData;
        // lpData is valid only during the message, so the payload is copied out here.
        g_raw->bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
        ++g_raw->count;
        // Returning 1 tells the sender that the data was taken.
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST(SingleInstance, PayloadOnTheWireIsCwdThenNulAndEachArgument) {
    const std::string id = fresh_identifier();
    const auto names = instance_names(id);
    // A mutex held from the start, together with a window of the expected class and title, makes
    // this process look like the running copy without calling try_claim_instance.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    ASSERT_TRUE(mutex);
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = raw_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = names.window_class.c_str();
    // The identifier is fresh, so its class name has not been registered before in this process.
    ASSERT_TRUE(RegisterClassExW(&wc));
    HWND window = CreateWindowExW(0, names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    RawMessage raw;
    g_raw = &raw;

    const auto cwd = wintest::unique_temp(L"café");
    std::filesystem::create_directories(cwd);
    auto done = wintest::run(launch_line(id), cwd, /*pump=*/true);
    // Cleared as soon as run returns, so raw_proc never writes into raw after this point.
    g_raw = nullptr;
    DestroyWindow(window);
    CloseHandle(mutex);

    ASSERT_TRUE(done);
    EXPECT_EQ(done->exit_code, 0u) << done->output;
    EXPECT_EQ(raw.count, 1);
    EXPECT_EQ(raw.tag, 1543u);
    std::string expected = narrow(cwd.wstring());
    // The expected payload is cwd, then a NUL before each argument, with no NUL at the end. For
    // example, cwd "C:\t" with args "p" and "" gives "C:\t\0p\0".
    for (const auto& a : expected_args(id)) expected += std::string(1, '\0') + a;
    EXPECT_EQ(raw.bytes, expected);
}

TEST(SingleInstance, ReceivingWindowAnswersOneForEveryTag) {
    const std::string id = fresh_identifier();
    std::vector<instance::ForwardedLaunch> received;
    auto guard = try_claim_instance(id, [&](const instance::ForwardedLaunch& l) { received.push_back(l); });
    ASSERT_TRUE(guard);

    struct Case {
        ULONG_PTR tag;
        std::string payload;
        std::optional<instance::ForwardedLaunch> handled;
    };
    // With tag 1543 the payload splits at NUL bytes into cwd and arguments, so a trailing NUL
    // gives a last empty argument and a payload with no NUL is all cwd. Tag 1542 splits at '|' and
    // stops at the first NUL. An invalid UTF-8 byte comes out as the replacement character. Tags
    // 1541 and 0 reach no callback.
    const std::vector<Case> cases = {
        {1543, std::string("C:\\w\0p.exe\0a|b\0", 15), instance::ForwardedLaunch{"C:\\w", {"p.exe", "a|b", ""}}},
        {1543, "no separator", instance::ForwardedLaunch{"no separator", {}}},
        {1542, std::string("C:\\w|p.exe|a\0ignored", 20), instance::ForwardedLaunch{"C:\\w", {"p.exe", "a"}}},
        {1543, "bad \xFF byte", instance::ForwardedLaunch{"bad \xEF\xBF\xBD byte", {}}},
        {1541, "C:\\w", std::nullopt},
        {0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        received.clear();
        COPYDATASTRUCT data{c.tag, static_cast<DWORD>(c.payload.size()), const_cast<char*>(c.payload.data())};
        DWORD_PTR answer = 0;
        // The window belongs to this thread, so the message goes straight to its procedure. A
        // timeout or failure makes the call return zero, and the assertion fails instead of the
        // test hanging.
        ASSERT_TRUE(SendMessageTimeoutW(guard->window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                                        5000, &answer));
        // The answer is 1 for every tag, including those that reach no callback.
        EXPECT_EQ(answer, 1u) << "tag " << c.tag;
        if (c.handled) {
            ASSERT_EQ(received.size(), 1u) << "tag " << c.tag;
            EXPECT_EQ(received[0].cwd, c.handled->cwd);
            EXPECT_EQ(received[0].args, c.handled->args);
        } else {
            EXPECT_TRUE(received.empty()) << "tag " << c.tag;
        }
    }
    release_instance(*guard);
}

TEST(SingleInstance, RunningCopyThatNeverAnswersGivesTheTimeoutWarningAndStatusZero) {
    const std::string id = fresh_identifier();
    auto guard = try_claim_instance(id, [](const instance::ForwardedLaunch&) {});
    ASSERT_TRUE(guard);
    // This thread owns the window and does not pump while the launch waits.
    auto done = wintest::run(launch_line(id), {}, /*pump=*/false);
    // The guard is released only after the launch has given up, so the launch sees a live instance
    // whose window never answers.
    release_instance(*guard);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->exit_code, 0u);
    EXPECT_TRUE(done->output.starts_with(
        "single_instance failed to forward arguments to the running instance within 10000ms (error "))
        << done->output;
    // The whole output must be this one line, ending with ERROR_TIMEOUT as the error number.
    EXPECT_EQ(done->output, "single_instance failed to forward arguments to the running instance within 10000ms (error " +
                                std::to_string(ERROR_TIMEOUT) + ")\n");
    // run measures took from just before the launch, so at least 9000 ms shows the launch waited
    // close to its 10000 ms limit.
    EXPECT_GE(done->took.count(), 9000) << "it gave up before the timeout";
}

TEST(SingleInstance, MutexWithoutWindowGivesTheSearchWarningAndStatusZero) {
    const std::string id = fresh_identifier();
    // The mutex is held but no window is created: the launch finds an instance but has nothing to
    // send to.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, instance_names(id).mutex.c_str());
    ASSERT_TRUE(mutex);
    // No pumping is needed, since no window of this thread is involved.
    auto done = wintest::run(launch_line(id));
    CloseHandle(mutex);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->exit_code, 0u);
    EXPECT_EQ(done->output,
              "single_instance detected an existing instance mutex, but the target window was not found within "
              "1000ms\n");
}

}  // namespace
}  // namespace olvary::platform
