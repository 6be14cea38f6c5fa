#include "state/window_state.hpp"

#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace olvary::window_state {

namespace {

constexpr int kFieldCount = 10;
constexpr const char* kFieldNames[kFieldCount] = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen",
};

int field_index(std::string_view name) {
    for (int i = 0; i < kFieldCount; ++i)
        if (name == kFieldNames[i]) return i;
    return -1;
}

// One scalar JSON value as the SAX reader reports it.
struct Scalar {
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

    Records records;
    std::string error;

    bool finished() const { return at_ == At::Done; }

    bool null() { return scalar({Scalar::Null}); }
    bool boolean(bool v) { return scalar({Scalar::Bool, v}); }
    bool number_integer(json::number_integer_t v) { return scalar({Scalar::Integer, false, v}); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar({Scalar::Unsigned, false, 0, v}); }
    bool number_float(json::number_float_t, const json::string_t&) { return scalar({Scalar::Float}); }
    bool string(json::string_t&) { return scalar({Scalar::String}); }
    bool binary(json::binary_t&) { return fail("binary value"); }

    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(false); }
    bool end_array() { return close(true); }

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
            if (seen_ & (1u << i)) return fail("field \"" + k + "\" given twice");
            seen_ |= 1u << i;
            field_ = i;
            at_ = At::FieldValue;
            return true;
        }
        return fail("unexpected key");
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(e.what());
    }

private:
    enum class At { Start, Table, Label, RecordObject, FieldValue, RecordArray, Done };

    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    bool open(bool array) {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        if (skip_next_value_) {
            skip_next_value_ = false;
            skip_depth_ = 1;
            return true;
        }
        if (at_ == At::Start && !array) {
            at_ = At::Table;
            return true;
        }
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
            if (seen_ != (1u << kFieldCount) - 1) return fail("record \"" + label_ + "\" lacks a field");
            records.insert_or_assign(label_, record_);  // a later record for the same label wins
            at_ = At::Table;
            return true;
        }
        if (at_ == At::RecordArray && array) {
            if (index_ != kFieldCount) return fail("record array needs exactly ten values");
            records.insert_or_assign(label_, record_);
            at_ = At::Table;
            return true;
        }
        if (at_ == At::Table && !array) {
            at_ = At::Done;
            return true;
        }
        return fail("unexpected end of container");
    }

    bool scalar(const Scalar& v) {
        if (skip_depth_ > 0) return true;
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
            return assign(index_++, v);
        }
        return fail("unexpected value");
    }

    bool assign(int field, const Scalar& v) {
        const std::string name = kFieldNames[field];
        if (field <= 1) {
            std::uint64_t n;
            if (v.kind == Scalar::Unsigned) n = v.unsigned_integer;
            else if (v.kind == Scalar::Integer && v.integer >= 0) n = std::uint64_t(v.integer);
            else return fail(name + " is not an unsigned integer");
            if (n > std::numeric_limits<std::uint32_t>::max()) return fail(name + " out of range");
            (field == 0 ? record_.width : record_.height) = std::uint32_t(n);
            return true;
        }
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
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}


Status apply_record(const WindowSeam& w, const SavedWindowGeometry& r, TrackedAspects a) {
    if (has(a, TrackedAspects::Decorations))
        if (auto s = w.set_decorations(r.decorated); !s) return s;
    if (has(a, TrackedAspects::Position)) {
        auto monitors = w.monitors();
        if (!monitors) return std::unexpected(monitors.error());
        bool on_screen = false;
        for (const auto& m : *monitors) on_screen = on_screen || corner_test(r.x, r.y, r.width, r.height, m);
        if (on_screen) {
            PhysicalPosition to = r.maximized ? PhysicalPosition{r.prev_x, r.prev_y} : PhysicalPosition{r.x, r.y};
            if (auto s = w.set_position(to); !s) return s;
        }
    }
    if (has(a, TrackedAspects::Size))
        if (auto s = w.set_size({r.width, r.height}); !s) return s;
    if (has(a, TrackedAspects::Maximized) && r.maximized)
        if (auto s = w.maximize(); !s) return s;
    if (has(a, TrackedAspects::Fullscreen))
        if (auto s = w.set_fullscreen(r.fullscreen); !s) return s;
    if (has(a, TrackedAspects::Visible) && r.visible) {
        if (auto s = w.show(); !s) return s;
        if (auto s = w.focus(); !s) return s;
    }
    return {};
}

Result<SavedWindowGeometry> record_of(const WindowSeam& w, TrackedAspects a) {
    SavedWindowGeometry r;
    if (has(a, TrackedAspects::Size)) {
        auto s = w.inner_size();
        if (!s) return std::unexpected(s.error());
        r.width = s->width;
        r.height = s->height;
    }
    if (has(a, TrackedAspects::Position)) {
        auto p = w.outer_position();
        if (!p) return std::unexpected(p.error());
        r.x = p->x;
        r.y = p->y;
    }
    auto flag = [&](TrackedAspects aspect, const std::function<Result<bool>()>& ask, bool& out) -> Status {
        if (!has(a, aspect)) return {};
        auto v = ask();
        if (!v) return std::unexpected(v.error());
        out = *v;
        return {};
    };
    if (auto s = flag(TrackedAspects::Maximized, w.is_maximized, r.maximized); !s) return std::unexpected(s.error());
    if (auto s = flag(TrackedAspects::Visible, w.is_visible, r.visible); !s) return std::unexpected(s.error());
    if (auto s = flag(TrackedAspects::Decorations, w.is_decorated, r.decorated); !s) return std::unexpected(s.error());
    if (auto s = flag(TrackedAspects::Fullscreen, w.is_fullscreen, r.fullscreen); !s) return std::unexpected(s.error());
    return r;
}

}  // namespace

Result<Records> parse_geometry_file(std::string_view text) {
    // A byte-order mark is not JSON whitespace.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark before the value");
    TableReader reader;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || !reader.finished())
        return std::unexpected(reader.error.empty() ? std::string("malformed state file") : reader.error);
    return std::move(reader.records);
}

std::string serialize_geometry_table(const Records& records) {
    if (records.empty()) return "{}";
    std::ostringstream out;
    out << "{\n";
    bool first = true;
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
    const std::function<const char*(const char*)>& getenv_fn) {
    auto config = platform::user_dir_from(platform::UserDir::Config, getenv_fn("XDG_CONFIG_HOME"), getenv_fn("HOME"));
    if (config.empty()) return std::nullopt;
    return config / kIdentifier;
}

bool corner_test(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const MonitorBounds& m) {
    auto inside_x = [&](std::int64_t c) { return m.x <= c && c < std::int64_t(m.x) + m.width; };
    auto inside_y = [&](std::int64_t c) { return m.y <= c && c < std::int64_t(m.y) + m.height; };
    return (inside_x(x) && inside_y(y)) || (inside_x(x + w) && inside_y(y)) || (inside_x(x) && inside_y(y + h)) ||
           (inside_x(x + w) && inside_y(y + h));
}

void load_geometry_file(WindowStateStore& store) {
    Records loaded;
    if (store.directory) {
        platform::remove_stale_temporaries(*store.directory / kStateFileName, platform::process_is_running);
        std::ifstream in(*store.directory / kStateFileName, std::ios::binary);
        if (in) {
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.bad())
                if (auto parsed = parse_geometry_file(text)) loaded = std::move(*parsed);
        }
    }
    std::lock_guard lock(store.table.lock);
    store.table.records = std::move(loaded);
}

void restore_geometry(WindowStateStore& store, const std::string& label, const WindowSeam& window) {
    {
        std::lock_guard guard(store.restore_guard);
        std::lock_guard lock(store.table.lock);
        auto& records = store.table.records;
        auto it = records.find(label);
        if (it != records.end() && it->second != SavedWindowGeometry{}) {
            (void)apply_record(window, it->second, store.aspects);  // failures are dropped
        } else if (auto own = record_of(window, store.aspects)) {
            records.insert_or_assign(label, *own);
        }
    }
    std::lock_guard lock(store.table.lock);
    store.table.records.try_emplace(label);
}

Status capture_geometry(const WindowSeam& w, SavedWindowGeometry& r, TrackedAspects a) {
    using enum TrackedAspects;
    bool maximized = false;
    bool minimized = false;
    if (has(a, Size) || has(a, Position) || has(a, Maximized)) {
        auto v = w.is_maximized();
        if (!v) return std::unexpected(v.error());
        maximized = *v;
    }
    if (has(a, Size) || has(a, Position)) {
        auto v = w.is_minimized();
        if (!v) return std::unexpected(v.error());
        minimized = *v;
    }
    if (has(a, Maximized)) r.maximized = maximized;
    if (has(a, Fullscreen)) {
        auto v = w.is_fullscreen();
        if (!v) return std::unexpected(v.error());
        r.fullscreen = *v;
    }
    if (has(a, Decorations)) {
        auto v = w.is_decorated();
        if (!v) return std::unexpected(v.error());
        r.decorated = *v;
    }
    if (has(a, Visible)) {
        auto v = w.is_visible();
        if (!v) return std::unexpected(v.error());
        r.visible = *v;
    }
    const bool normal = !maximized && !minimized;
    if (has(a, Size) && normal) {
        auto s = w.inner_size();
        if (!s) return std::unexpected(s.error());
        if (s->width != 0 && s->height != 0) {
            r.width = s->width;
            r.height = s->height;
        }
    }
    if (has(a, Position) && normal) {
        auto p = w.outer_position();
        if (!p) return std::unexpected(p.error());
        r.x = p->x;
        r.y = p->y;
    }
    return {};
}

Status save_geometry_file(WindowStateStore& store) {
    if (!store.directory) return std::unexpected("no configuration directory");
    std::lock_guard lock(store.table.lock);
    for (auto& [label, record] : store.table.records) {
        if (!store.find_window) break;
        if (auto window = store.find_window(label))
            if (auto s = capture_geometry(*window, record, store.aspects); !s) return s;
    }
    std::error_code ec;
    std::filesystem::create_directories(*store.directory, ec);
    if (ec) return std::unexpected("creating " + store.directory->string() + ": " + ec.message());
    return write_file_atomically(*store.directory / kStateFileName, serialize_geometry_table(store.table.records));
}

void on_moved(WindowStateStore& store, const std::string& label, const WindowSeam& window, PhysicalPosition to) {
    if (!has(store.aspects, TrackedAspects::Position)) return;
    if (!store.restore_guard.is_free()) return;  // our own restore moved it
    if (window.is_minimized().value_or(false)) return;
    std::lock_guard lock(store.table.lock);
    auto it = store.table.records.find(label);
    if (it == store.table.records.end()) return;
    auto& r = it->second;
    r.prev_x = r.x;
    r.prev_y = r.y;
    r.x = to.x;
    r.y = to.y;
}

void on_resized(WindowStateStore& store, const std::string& label, const WindowSeam& window, PhysicalSize to) {
    if (!has(store.aspects, TrackedAspects::Size)) return;
    if (!store.restore_guard.is_free()) return;
    // A maximised or minimised window's size is not the one to come back to.
    if (window.is_maximized().value_or(false) || window.is_minimized().value_or(false)) return;
    std::lock_guard lock(store.table.lock);
    auto it = store.table.records.find(label);
    if (it == store.table.records.end()) return;
    it->second.width = to.width;
    it->second.height = to.height;
}

void on_close_requested(WindowStateStore& store, const std::string& label, const WindowSeam& window) {
    refresh_record(store, label, window);
}

void refresh_record(WindowStateStore& store, const std::string& label, const WindowSeam& window) {
    std::lock_guard lock(store.table.lock);
    auto it = store.table.records.find(label);
    if (it != store.table.records.end()) (void)capture_geometry(window, it->second, store.aspects);
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
    // Keeps the permissions the user gave the old file.
    return platform::replace_file(path, text, platform::file_mode(path).value_or(0644));
}

}  // namespace olvary::window_state
