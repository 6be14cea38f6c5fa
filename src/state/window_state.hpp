// The window-state store: one geometry record per window label, read from
// the state file at start-up, applied when a window is created, kept current
// from the window's move/resize/close notifications and written back at exit.
//
// Everything here runs on the event-loop thread. The window is reached only
// through WindowSeam, so tests drive the store with a fake window.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/identity.hpp"

namespace olvary::window_state {

// Bit set of the window aspects that are captured and restored.
enum class TrackedAspects : std::uint32_t {
    None = 0,
    Size = 1,
    Position = 2,
    Maximized = 4,
    Visible = 8,
    Decorations = 16,
    Fullscreen = 32,
};
constexpr TrackedAspects operator|(TrackedAspects a, TrackedAspects b) {
    return TrackedAspects(std::uint32_t(a) | std::uint32_t(b));
}
constexpr bool has(TrackedAspects set, TrackedAspects aspect) {
    return (std::uint32_t(set) & std::uint32_t(aspect)) != 0;
}
// Everything but visibility: whether the window shows at start is decided by
// the start-hidden test alone.
inline constexpr TrackedAspects kStoreAspects = TrackedAspects(55);

inline constexpr std::string_view kStateFileName = ".window-state.json";

// One window's record. Lengths and positions in physical pixels; x/y are the
// outer frame's top-left corner in virtual-screen coordinates.
struct SavedWindowGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const SavedWindowGeometry&) const = default;
};

using Records = std::map<std::string, SavedWindowGeometry>;

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
// A monitor's full bounds, physical pixels.
struct MonitorBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

// What the store needs from a live window. Every call can fail.
struct WindowSeam {
    std::function<Result<PhysicalSize>()> inner_size;
    std::function<Result<PhysicalPosition>()> outer_position;
    std::function<Result<bool>()> is_maximized;
    std::function<Result<bool>()> is_minimized;
    std::function<Result<bool>()> is_decorated;
    std::function<Result<bool>()> is_fullscreen;
    std::function<Result<bool>()> is_visible;
    std::function<Status(bool)> set_decorations;
    std::function<Status(PhysicalPosition)> set_position;
    std::function<Status(PhysicalSize)> set_size;
    std::function<Status()> maximize;
    std::function<Status(bool)> set_fullscreen;
    std::function<Status()> show;
    std::function<Status()> focus;
    std::function<Result<std::vector<MonitorBounds>>()> monitors;
};

// A lock that can be tested without blocking, also from the thread that
// holds it: window notifications may arrive while a restore is running on
// the same thread, and must then be ignored.
class RestoreGuard {
public:
    bool try_lock() { return !held_.exchange(true); }
    void lock() {
        while (held_.exchange(true)) {
        }
    }
    void unlock() { held_.store(false); }
    // Take and release at once; false when someone holds it.
    bool is_free() {
        if (!try_lock()) return false;
        unlock();
        return true;
    }

private:
    std::atomic<bool> held_{false};
};

struct GeometryTable {
    std::mutex lock;
    Records records;
};

struct WindowStateStore {
    TrackedAspects aspects = kStoreAspects;
    // Directory of the state file; nullopt when it could not be resolved.
    std::optional<std::filesystem::path> directory;
    GeometryTable table;
    RestoreGuard restore_guard;
    // Live windows by label, for the capture at save time.
    std::function<std::optional<WindowSeam>(std::string_view label)> find_window;
};

// --- file format -----------------------------------------------------------

// Reads a state file's text. Any broken rule refuses the whole file.
Result<Records> parse_geometry_file(std::string_view text);
// The file's text: two-space pretty layout, fields in record order, no
// trailing newline; "{}" for an empty table.
std::string serialize_geometry_table(const Records& records);

// $XDG_CONFIG_HOME (when absolute), else $HOME/.config, joined with the
// application identifier. nullopt when neither is usable.
std::optional<std::filesystem::path> default_state_directory(
    const std::function<const char*(const char*)>& getenv_fn);

// --- operations ------------------------------------------------------------

// True when any corner of the rectangle lies on the monitor.
bool corner_test(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const MonitorBounds& monitor);

// Fills the table from the state file; a missing or broken file gives an
// empty table and leaves the file alone.
void load_geometry_file(WindowStateStore& store);

// Applies the label's record to a just-created window, or records the
// window's own geometry when there is no usable record. Never shows the
// window. Failures are dropped.
void restore_geometry(WindowStateStore& store, const std::string& label, const WindowSeam& window);

// Refreshes one record from the live window.
Status capture_geometry(const WindowSeam& window, SavedWindowGeometry& record, TrackedAspects aspects);

// Captures every tracked window that still exists and writes the table.
// The file is replaced atomically: a crash during the save leaves the
// previous file whole.
Status save_geometry_file(WindowStateStore& store);

// Window notifications.
void on_moved(WindowStateStore& store, const std::string& label, const WindowSeam& window, PhysicalPosition to);
void on_resized(WindowStateStore& store, const std::string& label, const WindowSeam& window, PhysicalSize to);
void on_close_requested(WindowStateStore& store, const std::string& label, const WindowSeam& window);

// Captures the label's record from the window, if the table has one; a
// failure is dropped. For platforms where a new window's own geometry is
// only known once the window manager has placed it.
void refresh_record(WindowStateStore& store, const std::string& label, const WindowSeam& window);

// Replaces `path` with `text` in one step (platform::replace_file), keeping
// the old file's permissions.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace olvary::window_state
