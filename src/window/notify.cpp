/*
 * Implements the notify command. It checks the title and body arguments, with error text in a
 * fixed format, and cleans and shortens both. Nothing is shown while the user is looking at the
 * main window. A click brings the window forward and passes the page ref back to the web app.
 * register_commands replaces the App's command table with "notify" alone, and commands_facility
 * runs that as a facility's init. The click callback handed to the NotificationSink captures the
 * App by reference, so the App must outlive every notification shown.
 */
#include "window/notify.hpp"

#include <charconv>
#include <cmath>

#include "window/main_window.hpp"

namespace olvary::window {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The decoder's description of a JSON value that is not the expected string.
std::string unexpected_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: {
            double d = value.get<double>();
            if (!std::isfinite(d)) return "floating point `" + std::string(std::isnan(d) ? "NaN" : d > 0 ? "inf" : "-inf") + "`";
            char buf[400];
            // Fixed notation, so that 2.5 gives "2.5" and 3.0 gives "3", which the next steps turn
            // into "3.0"; std::to_string is the fallback if the buffer fails.
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
            std::string text = ec == std::errc() ? std::string(buf, end) : std::to_string(d);
            if (text.find('.') == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        // Any remaining type, such as binary or discarded, is described as a unit value.
        default:
            return "unit value";
    }
}

}  // namespace

std::string replace_nul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each NUL byte is replaced by a fixed three-byte sequence, so the output can be longer
        // than the input; all other bytes pass unchanged.
        if (c == '\0')
            out.append("\xEF\xBF\xBD");
        else
            out.push_back(c);
    }
    return out;
}

std::string body_for_daemon(std::string_view body, bool daemon_reads_markup) {
    if (!daemon_reads_markup) return std::string(body);
    std::string out;
    out.reserve(body.size());
    for (char c : body) {
        // Characters are handled one at a time, so an ampersand inside an inserted entity is never
        // escaped again; quotes are left as they are.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

bool dismissal_is_a_click(std::string_view server_name, std::string_view server_version) {
    // Only one named notification server qualifies.
    if (server_name != "Xfce Notify Daemon") return false;
    // "0.<minor>" followed by the end or a dot; later series may invoke the
    // default action themselves.
    if (!server_version.starts_with("0.")) return false;
    std::string_view rest = server_version.substr(2);
    std::size_t digits = 0;
    unsigned minor = 0;
    // At most four digits are read. "0.7.2" gives 7, so true. "0.10" gives 10, so false. "0.7beta"
    // stops at 'b', which is not a dot, so false. "0." has no digits, so false.
    while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9')
        minor = minor * 10 + unsigned(rest[digits++] - '0');
    if (digits == 0 || (digits < rest.size() && rest[digits] != '.')) return false;
    return minor <= 7;
}

std::string shorten_with_ellipsis(std::string_view text, std::size_t limit) {
    // A limit of 0 always gives an empty string.
    if (limit == 0) return {};
    std::size_t count = 0;
    std::size_t cut = text.size();  // byte offset after the first limit - 1 characters
    // Characters are counted by their lead bytes. With limit 3 and "abcde", cut is set before 'c',
    // and the loop stops at 'd' once count reaches 4, giving "ab" plus the ellipsis: three
    // characters. Text of exactly limit characters comes back whole.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        if (count == limit - 1) cut = i;
        ++count;
        if (count > limit) break;
    }
    if (count <= limit) return std::string(text);
    return std::string(text.substr(0, cut)) + "\u2026";
}

std::expected<std::string, std::string> string_argument(const nlohmann::json& args, const std::string& command,
                                                        const std::string& key) {
    std::string prefix = "invalid args `" + key + "` for command `" + command + "`: ";
    // Args that are not an object get the same message as a missing key.
    if (!args.is_object()) return std::unexpected(prefix + "command " + command + " missing required key " + key);
    auto it = args.find(key);
    if (it == args.end()) return std::unexpected(prefix + "command " + command + " missing required key " + key);
    if (!it->is_string())
        return std::unexpected(prefix + "invalid type: " + unexpected_value(*it) + ", expected a string");
    return it->get<std::string>();
}

bool user_is_looking_at_main_window(const App& app) {
    if (!app.find_window) return false;
    std::optional<WindowHandle> main = app.find_window("main");
    if (!main) return false;
    // A visibility or focus that is unknown counts as not looking, so the notification is shown.
    std::optional<bool> visible = main->is_visible ? main->is_visible() : std::nullopt;
    if (!visible.value_or(false)) return false;
    std::optional<bool> focused = main->is_focused ? main->is_focused() : std::nullopt;
    return focused.value_or(false);
}

CommandResult notify_command(App& app, const CommandCall& call, const NotificationSink& show) {
    auto title = string_argument(call.args, "notify", "title");
    if (!title) return std::unexpected(title.error());
    auto body = string_argument(call.args, "notify", "body");
    if (!body) return std::unexpected(body.error());

    // The standard Notification stand-in names each one; other callers do not.
    std::string ref;
    // A ref that fails is_page_ref is dropped; the notification still shows, but a click then
    // tells the web app nothing.
    if (call.args.is_object())
        if (auto it = call.args.find("ref"); it != call.args.end() && it->is_string() && is_page_ref(it->get<std::string>()))
            ref = it->get<std::string>();

    // This test comes after argument checking, so bad arguments are reported even while the window
    // has focus.
    if (user_is_looking_at_main_window(app)) return nullptr;

    if (show)
        show({shorten_with_ellipsis(replace_nul(*title), kTitleLimit),
              shorten_with_ellipsis(replace_nul(*body), kBodyLimit),
              [&app, ref](const std::string& activation_token) { notification_clicked(app, ref, activation_token); },
              ref});
    // A suppressed notification and a shown one return the same success value.
    return nullptr;
}

bool is_page_ref(std::string_view text) {
    // Allowed: 1 to 64 characters of ASCII letters, digits, '-', '_' or ':'.
    if (text.empty() || text.size() > 64) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == ':'))
            return false;
    return true;
}

void notification_clicked(App& app, const std::string& page_ref, const std::string& activation_token) {
    std::optional<WindowHandle> window = show_main_window(app, activation_token);
    // The window is brought forward even without a ref; only the event to the web app needs one.
    if (!window || page_ref.empty() || !window->tell_web_app) return;
    window->tell_web_app(kNotificationClickEvent, page_ref);
}

void register_commands(App& app, NotificationSink show) {
    // Clearing first drops every command registered earlier, so only notify remains.
    app.commands.clear();
    app.commands["notify"] = [show = std::move(show)](App& a, const CommandCall& call) {
        return notify_command(a, call, show);
    };
}

Facility commands_facility(NotificationSink show) {
    return Facility{
        .name = "commands",
        .init = [show = std::move(show)](App& app) -> Status {
            // Registration cannot fail here, so init always returns an empty Status.
            register_commands(app, show);
            return {};
        },
        .on_event = nullptr,
    };
}

}  // namespace olvary::window
