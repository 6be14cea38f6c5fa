// The window-state store: one geometry record per window label, read from
// the state file at start-up, applied when a window is created, kept current
// from what the window reports and written back at exit.
//
// The store never calls a window. The platform adapter hands it plain
// snapshots of a window's geometry with each event it sees (created, mapped,
// configured, state changed, a timer due, close requested) and does what the
// store answers: apply a restore plan, restart a timer. Everything runs on
// the event-loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/identity.hpp"
#include "platform/files.hpp"

namespace olvary::state {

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

// A window as the adapter read it at one moment, physical pixels.
struct GeometrySnapshot {
    PhysicalPosition position;  // outer frame, top-left
    PhysicalSize size;          // inner (client area)
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool visible = false;
    // Mapped on a screen. The answers for a window that is not are guesses
    // (the size and place it would get), not where it is.
    bool on_screen = false;
    bool operator==(const GeometrySnapshot&) const = default;
};

// What to do to a just-created window, in this order: decorations,
// position, size, maximise, full screen, show and focus.
struct RestorePlan {
    std::optional<bool> decorated;
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> size;
    bool maximize = false;
    std::optional<bool> fullscreen;
    bool show_and_focus = false;
    bool operator==(const RestorePlan&) const = default;
};

// After a restore the window is settling: the window manager's first
// placement and the effects of the restore arrive as configure and state
// events after the restore has returned, so they are echoes of our own
// requests, not the user's doing. The window has settled once it has been
// on screen this long without a configure or state event.
inline constexpr std::chrono::milliseconds kSettleDelay{400};

// Configure events are reported once they pause. A maximise under a
// reparenting window manager arrives as several configure events, some
// with the frame extents of before and after mixed, and the window state may
// change after the new size is seen; reported one by one they would push the
// place from before out of prev_x/prev_y, or record the maximised size as the
// normal one.
inline constexpr std::chrono::milliseconds kReportDelay{150};

// What the adapter does with its one timer of each kind after an event.
enum class TimerRequest { None, RestartSettle, RestartReport };

// The store's view of one live window between its events.
struct TrackedWindow {
    bool settling = true;
    bool settle_due = false;  // the settle timer runs
    bool report_due = false;  // the report timer runs
    // Last geometry on screen, or last asked for by the restore: what the
    // window is taken to be while it is not on screen or still settling.
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> size;
    bool maximized = false;
    bool fullscreen = false;
    // Last place and size reported, to tell moves from resizes.
    std::optional<PhysicalPosition> reported_position;
    std::optional<PhysicalSize> reported_size;
};

struct WindowStateStore {
    TrackedAspects aspects = kStoreAspects;
    // Directory of the state file; nullopt when it could not be resolved.
    std::optional<std::filesystem::path> directory;
    Records records;
    std::map<std::string, TrackedWindow> windows;
};

// --- file format -----------------------------------------------------------

// Reads a state file's text. Any broken rule refuses the whole file.
Result<Records> parse_geometry_file(std::string_view text);
// The file's text: two-space pretty layout, fields in record order, no
// trailing newline; "{}" for an empty table.
std::string serialize_geometry_table(const Records& records);

// $XDG_CONFIG_HOME (when absolute), else .config in the home folder (the
// platform's home rule over $HOME and `account_home`), joined with the
// application identifier. nullopt when neither is usable.
std::optional<std::filesystem::path> default_state_directory(
    const std::function<const char*(const char*)>& getenv_fn,
    const std::function<std::filesystem::path()>& account_home = platform::account_home);

// --- decisions over snapshots ------------------------------------------------

// True when any corner of the rectangle lies on the monitor.
bool corner_test(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const MonitorBounds& monitor);

// What applying a record means on these monitors. A position that no
// monitor holds is left to the window manager; the size is applied anyway.
RestorePlan plan_restore(const SavedWindowGeometry& record, TrackedAspects aspects,
                         const std::vector<MonitorBounds>& monitors);

// Refreshes a record from the window. A maximised or minimised window's size
// and place are not the ones to come back to; prev_x/prev_y stay.
void capture_geometry(const GeometrySnapshot& window, SavedWindowGeometry& record, TrackedAspects aspects);

// A reported move or resize. Moves while maximised count (prev_x/prev_y then
// keep the place from before); nothing counts while minimised, and resizes
// do not count while maximised.
void record_move(SavedWindowGeometry& record, TrackedAspects aspects, PhysicalPosition to, const GeometrySnapshot& window);
void record_resize(SavedWindowGeometry& record, TrackedAspects aspects, PhysicalSize to, const GeometrySnapshot& window);

// The window as the store takes it to be: what it saw while the window is on
// screen and settled, else what was last on screen or asked for.
GeometrySnapshot believed_geometry(const WindowStateStore& store, const std::string& label,
                                   const GeometrySnapshot& seen);

// --- the window's events ------------------------------------------------------

// A window was created (not yet shown): starts tracking it and returns what
// to apply. Without a usable record the window's own geometry is recorded
// and the plan is empty. The plan never shows the window.
RestorePlan restore_geometry(WindowStateStore& store, const std::string& label, const GeometrySnapshot& window,
                             const std::vector<MonitorBounds>& monitors);

TimerRequest on_mapped(WindowStateStore& store, const std::string& label);
// `on_screen`: the window is mapped (and, for a state change, not withdrawn).
TimerRequest on_configured(WindowStateStore& store, const std::string& label, bool on_screen);
TimerRequest on_state_changed(WindowStateStore& store, const std::string& label, bool maximized, bool fullscreen,
                              bool on_screen);

// The settle timer is due. A window that is off screen again settles after
// its next map.
void on_settle_due(WindowStateStore& store, const std::string& label, const GeometrySnapshot& window);
// The report timer is due: the place and size are recorded as a move and a
// resize, each only when it changed since the last report.
void on_report_due(WindowStateStore& store, const std::string& label, const GeometrySnapshot& window);
// Before the close rule hides the window, and for every live window at exit:
// a report still due goes in first, then the record is captured. The adapter
// drops its report timer.
void on_close_requested(WindowStateStore& store, const std::string& label, const GeometrySnapshot& window);

// The window was hidden (to the tray). Some window managers (openbox) place
// a window anew each time it is mapped again, so its place on screen is
// asked for once more, to take effect at the next map: the answer, in
// physical pixels. nullopt when there is nothing to ask for: the window has
// not settled on screen yet (the restore's own request still stands), or it
// is maximised or full screen, states the window keeps over a hide.
std::optional<PhysicalPosition> on_hidden(const WindowStateStore& store, const std::string& label);

// --- the file -------------------------------------------------------------------

// Fills the table from the state file; a missing or broken file gives an
// empty table and leaves the file alone.
void load_geometry_file(WindowStateStore& store);

// Writes the table. The file is replaced atomically: a crash during the save
// leaves the previous file whole.
Status save_geometry_file(const WindowStateStore& store);

// Replaces `path` with `text` in one step (platform::replace_file), keeping
// the old file's permissions.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace olvary::state
