/*
 * Keeps each window's saved geometry in a JSON file and decides, event by event, what to record
 * and what to restore. The file is read by a SAX state machine that demands all ten known fields
 * in each record, and it is written back in a fixed layout. At run time a WindowStateStore holds
 * the records and, for each label, a TrackedWindow. restore_geometry starts tracking; map,
 * configure and state events ask for settle or report timers; and the timer callbacks copy what is
 * on screen into the records. on_close_requested finalises a record before save_geometry_file
 * writes the table out.
 */
#include "state/window_state.hpp"

#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace olvary::state {

namespace {

constexpr int kFieldCount = 10;
// This order is also the order of a record given as an array, and it selects the slot in assign: 0
// and 1 are sizes, 2 to 5 are coordinates, 6 to 9 are booleans.
constexpr const char* kFieldNames[kFieldCount] = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen",
};

// A linear search over the ten names; -1 for any other name, whose value key() then marks for
// skipping.
int field_index(std::string_view name) {
    for (int i = 0; i < kFieldCount; ++i)
        if (name == kFieldNames[i]) return i;
    return -1;
}

// One scalar JSON value as the SAX reader reports it.
struct Scalar {
    // Only the kinds assign can use carry their value. Floats and strings are reported by kind
    // alone, so assign refuses them as field values.
    enum Kind { Null, Bool, Integer, Unsigned, Float, String } kind = Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
};

// Streams the file through nlohmann's SAX interface so that a field given
// twice inside one record can be told apart from a label given twice at the
// top level (a DOM parse keeps only the last of either).
class TableReader {
public:
    using json = nlohmann::json;

    // Filled in as each record closes. It is complete only when finished() is true.
    Records records;
    // The first failure's reason; fail() ignores later ones.
    std::string error;

    // True once the top-level object has closed.
    bool finished() const { return at_ == At::Done; }

    bool null() { return scalar({Scalar::Null}); }
    bool boolean(bool v) { return scalar({Scalar::Bool, v}); }
    bool number_integer(json::number_integer_t v) { return scalar({Scalar::Integer, false, v}); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar({Scalar::Unsigned, false, 0, v}); }
    // The value of a float or a string is never needed, so it is not kept.
    bool number_float(json::number_float_t, const json::string_t&) { return scalar({Scalar::Float}); }
    bool string(json::string_t&) { return scalar({Scalar::String}); }
    bool binary(json::binary_t&) { return fail("binary value"); }

    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(false); }
    bool end_array() { return close(true); }

    // At the top level a key is a label. Inside a record object a key is a field: a repeated field
    // fails, and an unknown one marks its value for skipping.
    bool key(json::string_t& k) {
        if (skip_depth_ > 0) return true;
        if (at_ == At::Table) {
            label_ = k;
            at_ = At::Label;
            return true;
        }
        if (at_ == At::RecordObject) {
            int i = field_index(k);
            if (i < 0) {
                skip_next_value_ = true;  // members with other names are ignored
                return true;
            }
            // Bit i of seen_ marks field i. After "width" and "y" it is 0b1001, and a second "y"
            // fails here.
            if (seen_ & (1u << i)) return fail("field \"" + k + "\" given twice");
            seen_ |= 1u << i;
            field_ = i;
            at_ = At::FieldValue;
            return true;
        }
        return fail("unexpected key");
    }

    // The parser's own syntax message becomes the error, unless a reason was already recorded.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(e.what());
    }

private:
    // Start becomes Table at the opening brace, and Table becomes Label at a key. Label becomes
    // RecordObject or RecordArray when the record opens. FieldValue lies between a field key and
    // its value, and Table becomes Done at the final brace.
    enum class At { Start, Table, Label, RecordObject, FieldValue, RecordArray, Done };

    // Keeps only the first reason and returns false, which makes sax_parse stop.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    // Containers nested inside a skipped member are counted, so their closes are matched and not
    // taken for the record's own close.
    bool open(bool array) {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        // An unknown field whose value is an object or array starts skipping at depth 1.
        if (skip_next_value_) {
            skip_next_value_ = false;
            skip_depth_ = 1;
            return true;
        }
        if (at_ == At::Start && !array) {
            at_ = At::Table;
            return true;
        }
        // A record opens: its fields, seen mask and array index start over, so nothing carries
        // over from the previous record.
        if (at_ == At::Label) {
            record_ = {};
            seen_ = 0;
            index_ = 0;
            at_ = array ? At::RecordArray : At::RecordObject;
            return true;
        }
        return fail(at_ == At::Start ? "top level is not an object" : "unexpected nesting");
    }

    bool close(bool array) {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        if (at_ == At::RecordObject && !array) {
            // (1 << 10) - 1 is 1023, all ten bits set. A record missing any field fails.
            if (seen_ != (1u << kFieldCount) - 1) return fail("record \"" + label_ + "\" lacks a field");
            records.insert_or_assign(label_, record_);  // a later record for the same label wins
            at_ = At::Table;
            return true;
        }
        if (at_ == At::RecordArray && array) {
            // An array must hold exactly ten values in field order: nine fails here, and an
            // eleventh fails in scalar().
            if (index_ != kFieldCount) return fail("record array needs exactly ten values");
            records.insert_or_assign(label_, record_);
            at_ = At::Table;
            return true;
        }
        // The top-level object closes, and only now does finished() hold.
        if (at_ == At::Table && !array) {
            at_ = At::Done;
            return true;
        }
        return fail("unexpected end of container");
    }

    bool scalar(const Scalar& v) {
        if (skip_depth_ > 0) return true;
        // A scalar value of an unknown field is dropped.
        if (skip_next_value_) {
            skip_next_value_ = false;
            return true;
        }
        if (at_ == At::FieldValue) {
            at_ = At::RecordObject;
            return assign(field_, v);
        }
        if (at_ == At::RecordArray) {
            if (index_ >= kFieldCount) return fail("record array needs exactly ten values");
            // index_ doubles as the field number for arrays, so position 6 is "maximized".
            return assign(index_++, v);
        }
        return fail("unexpected value");
    }

    bool assign(int field, const Scalar& v) {
        const std::string name = kFieldNames[field];
        // Fields 0 and 1 (width and height) take integers from 0 to 4294967295. The check accepts
        // either integer kind: a width of -1 fails as not an unsigned integer, and 5000000000
        // fails as out of range.
        if (field <= 1) {
            std::uint64_t n;
            if (v.kind == Scalar::Unsigned) n = v.unsigned_integer;
            else if (v.kind == Scalar::Integer && v.integer >= 0) n = std::uint64_t(v.integer);
            else return fail(name + " is not an unsigned integer");
            if (n > std::numeric_limits<std::uint32_t>::max()) return fail(name + " out of range");
            (field == 0 ? record_.width : record_.height) = std::uint32_t(n);
            return true;
        }
        // Fields 2 to 5 must fit int32. 3000000000 arrives as unsigned, is converted to int64, and
        // then fails the range test.
        if (field <= 5) {
            std::int64_t n;
            if (v.kind == Scalar::Integer) n = v.integer;
            else if (v.kind == Scalar::Unsigned && v.unsigned_integer <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                n = std::int64_t(v.unsigned_integer);
            else return fail(name + " is not an integer");
            if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                return fail(name + " out of range");
            std::int32_t* slots[] = {&record_.x, &record_.y, &record_.prev_x, &record_.prev_y};
            *slots[field - 2] = std::int32_t(n);
            return true;
        }
        // Fields 6 to 9 must be JSON booleans; 0 or 1 is refused.
        if (v.kind != Scalar::Bool) return fail(name + " is not a boolean");
        bool* slots[] = {&record_.maximized, &record_.visible, &record_.decorated, &record_.fullscreen};
        *slots[field - 6] = v.boolean;
        return true;
    }

    At at_ = At::Start;
    std::string label_;
    SavedWindowGeometry record_;
    unsigned seen_ = 0;
    int field_ = 0;
    int index_ = 0;
    int skip_depth_ = 0;
    bool skip_next_value_ = false;
};

std::string quoted(const std::string& text) {
    // Dumping a JSON string gives the label quoted and escaped, and invalid UTF-8 in it is
    // replaced rather than throwing.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}


// Looks the label's tracking up; nullptr for a window the store never saw.
TrackedWindow* tracked(WindowStateStore& store, const std::string& label) {
    auto it = store.windows.find(label);
    return it == store.windows.end() ? nullptr : &it->second;
}

// The saved record for the label, or nullptr when none was loaded or made.
SavedWindowGeometry* record_for(WindowStateStore& store, const std::string& label) {
    auto it = store.records.find(label);
    return it == store.records.end() ? nullptr : &it->second;
}

// A restore's record of the window's own geometry, for each tracked aspect.
SavedWindowGeometry record_of(const GeometrySnapshot& w, TrackedAspects a) {
    using enum TrackedAspects;
    // Aspects that are not tracked, and prev_x and prev_y, keep the defaults of a
    // SavedWindowGeometry.
    SavedWindowGeometry r;
    if (has(a, Size)) {
        r.width = w.size.width;
        r.height = w.size.height;
    }
    if (has(a, Position)) {
        r.x = w.position.x;
        r.y = w.position.y;
    }
    if (has(a, Maximized)) r.maximized = w.maximized;
    if (has(a, Visible)) r.visible = w.visible;
    if (has(a, Decorations)) r.decorated = w.decorated;
    if (has(a, Fullscreen)) r.fullscreen = w.fullscreen;
    return r;
}

}  // namespace

Result<Records> parse_geometry_file(std::string_view text) {
    // A byte-order mark is not JSON whitespace.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark before the value");
    TableReader reader;
    // Strict parsing requires the text to end after the value, and comments are refused.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    // A failed parse, or one that never closed the top object, is an error. The reader's own
    // reason is preferred to the generic text.
    if (!ok || !reader.finished())
        return std::unexpected(reader.error.empty() ? std::string("malformed state file") : reader.error);
    return std::move(reader.records);
}

std::string serialize_geometry_table(const Records& records) {
    // An empty table is written as "{}" on one line.
    if (records.empty()) return "{}";
    std::ostringstream out;
    out << "{\n";
    bool first = true;
    // Each record is written in the object form with all ten fields, which is exactly what the
    // reader accepts; the labels follow the table's iteration order.
    for (const auto& [label, r] : records) {
        if (!first) out << ",\n";
        first = false;
        auto b = [](bool v) { return v ? "true" : "false"; };
        out << "  " << quoted(label) << ": {\n"
            << "    \"width\": " << r.width << ",\n"
            << "    \"height\": " << r.height << ",\n"
            << "    \"x\": " << r.x << ",\n"
            << "    \"y\": " << r.y << ",\n"
            << "    \"prev_x\": " << r.prev_x << ",\n"
            << "    \"prev_y\": " << r.prev_y << ",\n"
            << "    \"maximized\": " << b(r.maximized) << ",\n"
            << "    \"visible\": " << b(r.visible) << ",\n"
            << "    \"decorated\": " << b(r.decorated) << ",\n"
            << "    \"fullscreen\": " << b(r.fullscreen) << "\n"
            << "  }";
    }
    out << "\n}";
    return out.str();
}

std::optional<std::filesystem::path> default_state_directory(
    const std::function<const char*(const char*)>& getenv_fn,
    const std::function<std::filesystem::path()>& account_home) {
    // The home directory comes from HOME or, failing that, from the account.
    const std::string home = platform::home_dir_from(getenv_fn("HOME"), account_home).string();
    auto config = platform::user_dir_from(platform::UserDir::Config, getenv_fn("XDG_CONFIG_HOME"),
                                          home.empty() ? nullptr : home.c_str());
    if (config.empty()) return std::nullopt;
    // For example, /home/u/.config followed by the identifier as a folder.
    return config / kIdentifier;
}

bool corner_test(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const MonitorBounds& m) {
    // A window counts as on a monitor when any of its four corners lies inside it, with the right
    // and bottom edges exclusive. The int64 arithmetic keeps x + w from overflowing. For a monitor
    // at 0,0 sized 1920×1080, a window at -100,-100 sized 200×200 passes by its corner at 100,100.
    auto inside_x = [&](std::int64_t c) { return m.x <= c && c < std::int64_t(m.x) + m.width; };
    auto inside_y = [&](std::int64_t c) { return m.y <= c && c < std::int64_t(m.y) + m.height; };
    return (inside_x(x) && inside_y(y)) || (inside_x(x + w) && inside_y(y)) || (inside_x(x) && inside_y(y + h)) ||
           (inside_x(x + w) && inside_y(y + h));
}

RestorePlan plan_restore(const SavedWindowGeometry& r, TrackedAspects a, const std::vector<MonitorBounds>& monitors) {
    using enum TrackedAspects;
    RestorePlan plan;
    if (has(a, Decorations)) plan.decorated = r.decorated;
    if (has(a, Position)) {
        bool on_screen = false;
        // The position is restored only when some monitor shows a corner of the saved window;
        // otherwise the plan leaves the position unset.
        for (const auto& m : monitors) on_screen = on_screen || corner_test(r.x, r.y, r.width, r.height, m);
        // A maximised record uses prev_x and prev_y, the position held before the last recorded
        // move, instead of x and y.
        if (on_screen) plan.position = r.maximized ? PhysicalPosition{r.prev_x, r.prev_y} : PhysicalPosition{r.x, r.y};
    }
    if (has(a, Size)) plan.size = PhysicalSize{r.width, r.height};
    // Maximising requires both that the aspect is tracked and that the record says maximised.
    plan.maximize = has(a, Maximized) && r.maximized;
    if (has(a, Fullscreen)) plan.fullscreen = r.fullscreen;
    // The plan shows and focuses the window only when visibility is tracked and the record was
    // visible.
    plan.show_and_focus = has(a, Visible) && r.visible;
    return plan;
}

void capture_geometry(const GeometrySnapshot& w, SavedWindowGeometry& r, TrackedAspects a) {
    using enum TrackedAspects;
    // maximized and minimized are read only when an aspect they affect is tracked. A window in
    // either state keeps its last normal size and position in the record.
    const bool maximized = (has(a, Size) || has(a, Position) || has(a, Maximized)) && w.maximized;
    const bool minimized = (has(a, Size) || has(a, Position)) && w.minimized;
    if (has(a, Maximized)) r.maximized = maximized;
    if (has(a, Fullscreen)) r.fullscreen = w.fullscreen;
    if (has(a, Decorations)) r.decorated = w.decorated;
    if (has(a, Visible)) r.visible = w.visible;
    const bool normal = !maximized && !minimized;
    // A zero width or height is ignored, so a window that reports 0×0 does not overwrite the saved
    // size.
    if (has(a, Size) && normal && w.size.width != 0 && w.size.height != 0) {
        r.width = w.size.width;
        r.height = w.size.height;
    }
    if (has(a, Position) && normal) {
        r.x = w.position.x;
        r.y = w.position.y;
    }
}

void record_move(SavedWindowGeometry& r, TrackedAspects a, PhysicalPosition to, const GeometrySnapshot& w) {
    // prev_x and prev_y keep the position before this move, the one plan_restore uses for a
    // maximised record. Moving from x 100 to x 0 leaves prev_x 100 and x 0.
    if (!has(a, TrackedAspects::Position) || w.minimized) return;
    r.prev_x = r.x;
    r.prev_y = r.y;
    r.x = to.x;
    r.y = to.y;
}

void record_resize(SavedWindowGeometry& r, TrackedAspects a, PhysicalSize to, const GeometrySnapshot& w) {
    // A size seen while maximised or minimised is not the normal size, so it is ignored.
    if (!has(a, TrackedAspects::Size) || w.maximized || w.minimized) return;
    r.width = to.width;
    r.height = to.height;
}

GeometrySnapshot believed_geometry(const WindowStateStore& store, const std::string& label,
                                   const GeometrySnapshot& seen) {
    auto it = store.windows.find(label);
    const TrackedWindow* t = it == store.windows.end() ? nullptr : &it->second;
    // A window that is on screen and past settling is taken as seen. Otherwise the tracked values
    // stand in, because a hidden or settling window's own geometry is not used.
    if (seen.on_screen && !(t && t->settling)) return seen;
    GeometrySnapshot w = seen;
    w.minimized = false;  // hidden is not minimised
    if (t) {
        // Position and size fall back to what was seen when tracking holds none.
        w.position = t->position.value_or(seen.position);
        w.size = t->size.value_or(seen.size);
        w.maximized = t->maximized;
        w.fullscreen = t->fullscreen;
    }
    return w;
}

RestorePlan restore_geometry(WindowStateStore& store, const std::string& label, const GeometrySnapshot& window,
                             const std::vector<MonitorBounds>& monitors) {
    // Each restore replaces any earlier tracking for the label with a fresh TrackedWindow.
    TrackedWindow& t = store.windows[label] = TrackedWindow{};
    RestorePlan plan;
    auto it = store.records.find(label);
    // An all-default record counts as no record. Nothing is restored, and the window's own
    // geometry is recorded instead.
    if (it != store.records.end() && it->second != SavedWindowGeometry{}) {
        plan = plan_restore(it->second, store.aspects, monitors);
        // Until the window is on screen and settled it is what was asked for.
        if (plan.position) t.position = plan.position;
        if (plan.size) t.size = plan.size;
        if (plan.maximize) t.maximized = true;
        if (plan.fullscreen) t.fullscreen = *plan.fullscreen;
    } else {
        // record_of stores only the tracked aspects of the believed geometry, so a later capture
        // has a record to update.
        store.records.insert_or_assign(label, record_of(believed_geometry(store, label, window), store.aspects));
    }
    return plan;
}

TimerRequest on_mapped(WindowStateStore& store, const std::string& label) {
    TrackedWindow* t = tracked(store, label);
    // Only a settling window cares about being mapped: it marks a settle as due and asks for the
    // settle timer to restart.
    if (!t || !t->settling) return TimerRequest::None;
    t->settle_due = true;
    return TimerRequest::RestartSettle;
}

TimerRequest on_configured(WindowStateStore& store, const std::string& label, bool on_screen) {
    TrackedWindow* t = tracked(store, label);
    if (!t) return TimerRequest::None;
    // While settling every event is an echo; it only pushes the settling on.
    if (t->settling) return t->settle_due ? TimerRequest::RestartSettle : TimerRequest::None;
    // Configure events off screen are ignored. On screen, a report becomes due and its timer
    // restarts, so a burst of events waits for one report.
    if (!on_screen) return TimerRequest::None;
    t->report_due = true;
    return TimerRequest::RestartReport;
}

TimerRequest on_state_changed(WindowStateStore& store, const std::string& label, bool maximized, bool fullscreen,
                              bool on_screen) {
    TrackedWindow* t = tracked(store, label);
    if (!t) return TimerRequest::None;
    // While settling, this event only pushes a due settle on, as in on_configured.
    if (t->settling) return t->settle_due ? TimerRequest::RestartSettle : TimerRequest::None;
    // States seen while withdrawn say nothing about how the window looked.
    if (!on_screen) return TimerRequest::None;
    t->maximized = maximized;
    t->fullscreen = fullscreen;
    return TimerRequest::None;
}

void on_settle_due(WindowStateStore& store, const std::string& label, const GeometrySnapshot& w) {
    TrackedWindow* t = tracked(store, label);
    if (!t) return;
    t->settle_due = false;
    // The due flag clears first, so a late timer does nothing further. Settling ends only once the
    // window is on screen.
    if (!w.on_screen || !t->settling) return;
    t->settling = false;
    // The reported values start equal to the settled ones, so on_report_due records only later
    // changes.
    t->position = t->reported_position = w.position;
    t->size = t->reported_size = w.size;
    t->maximized = w.maximized;
    t->fullscreen = w.fullscreen;
    // Where the window manager put a window without a usable record is known
    // only now; a restored record reads back as it was applied.
    if (SavedWindowGeometry* r = record_for(store, label)) capture_geometry(w, *r, store.aspects);
}

void on_report_due(WindowStateStore& store, const std::string& label, const GeometrySnapshot& w) {
    TrackedWindow* t = tracked(store, label);
    if (!t) return;
    t->report_due = false;
    // Reports that fall due while settling or off screen are dropped.
    if (t->settling || !w.on_screen) return;
    t->position = w.position;
    t->size = w.size;
    SavedWindowGeometry* r = record_for(store, label);
    // Only a change since the last report counts as a move, so a pure resize leaves prev_x and
    // prev_y alone.
    if (w.position != t->reported_position) {
        t->reported_position = w.position;
        if (r) record_move(*r, store.aspects, w.position, w);
    }
    if (w.size != t->reported_size) {
        t->reported_size = w.size;
        if (r) record_resize(*r, store.aspects, w.size, w);
    }
}

void on_close_requested(WindowStateStore& store, const std::string& label, const GeometrySnapshot& w) {
    // A pending report is run first so its move or resize is not lost; then the whole believed
    // geometry is captured.
    if (TrackedWindow* t = tracked(store, label); t && t->report_due) on_report_due(store, label, w);
    if (SavedWindowGeometry* r = record_for(store, label))
        capture_geometry(believed_geometry(store, label, w), *r, store.aspects);
}

std::optional<PhysicalPosition> on_hidden(const WindowStateStore& store, const std::string& label) {
    // Returns the tracked position of a hidden window. It returns nothing when position is not
    // tracked, the label is not tracked, or the window is settling, maximised or fullscreen.
    if (!has(store.aspects, TrackedAspects::Position)) return std::nullopt;
    auto it = store.windows.find(label);
    if (it == store.windows.end()) return std::nullopt;
    const TrackedWindow& t = it->second;
    if (t.settling || t.maximized || t.fullscreen) return std::nullopt;
    return t.position;
}

void load_geometry_file(WindowStateStore& store) {
    // Loading starts from empty. A missing, unreadable or malformed file leaves no records, and no
    // error is reported.
    Records loaded;
    if (store.directory) {
        platform::remove_stale_temporaries(*store.directory / kStateFileName, platform::process_is_running);
        if (auto text = platform::read_file(*store.directory / kStateFileName); text && *text)
            if (auto parsed = parse_geometry_file(**text)) loaded = std::move(*parsed);
    }
    store.records = std::move(loaded);
}

Status save_geometry_file(const WindowStateStore& store) {
    if (!store.directory) return std::unexpected("no configuration directory");
    // Creates the directory when needed, with mode 0755; a failure there is returned before
    // anything is written.
    if (auto made = platform::make_directories(*store.directory, 0755); !made) return made;
    return write_file_atomically(*store.directory / kStateFileName, serialize_geometry_table(store.records));
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
    // Keeps the permissions the user gave the old file.
    return platform::replace_file(path, text, platform::file_mode(path).value_or(0644));
}

}  // namespace olvary::state
