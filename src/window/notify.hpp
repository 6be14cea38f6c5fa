// The native command `notify`: a page asks for a desktop notification.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace olvary::window {

inline constexpr std::size_t kTitleLimit = 120;
inline constexpr std::size_t kBodyLimit = 300;

// What the desktop-notification facility is handed; it shows the notification
// in the background and reports nothing back but a click on it, with the
// startup token the notification service gave for it ("" when none).
struct Notification {
    std::string title;
    std::string body;
    std::function<void(const std::string& activation_token)> on_click;
    // The page's own name for it (its standard Notification object), "" when
    // the page gave none.
    std::string page_ref;
};

// The DOM event the main window's page gets, with the page's name for the
// notification as its detail, when the user clicks one.
inline constexpr const char* kNotificationClickEvent = "olvary-notification-click";

// What the page may name a notification: up to 64 letters, digits, '-', '_'
// and ':'. Anything else is no name.
bool is_page_ref(std::string_view text);

// A click on a notification: the main window comes forward and, when the
// page named the notification, its page hears of the click.
void notification_clicked(App& app, const std::string& page_ref, const std::string& activation_token);
using NotificationSink = std::function<void(const Notification&)>;

// At most `limit` Unicode scalar values: longer texts keep their first
// limit - 1 characters followed by "…". `text` must be valid UTF-8.
std::string shorten_with_ellipsis(std::string_view text, std::size_t limit);

// Each NUL becomes U+FFFD: the notification service takes C strings and
// would otherwise end the text at the first NUL.
std::string replace_nul(std::string_view text);

// The body as a notification daemon should get it: one that lists the
// capability "body-markup" reads the body as markup, so "&", "<" and ">" go
// escaped and the user sees exactly the page's text; others get it as is.
std::string body_for_daemon(std::string_view body, bool daemon_reads_markup);

// Whether this notification server (its GetServerInformation name and
// version) closes a bubble the user clicked as dismissed (reason 2) without
// invoking its default action: Xfce's daemon up to 0.7 does, and shows the
// default action only as a button. With such a server, that close of a
// notification with a default action and no action before it is the click.
bool dismissal_is_a_click(std::string_view server_name, std::string_view server_version);

// Reads the member `key` of a command's JSON arguments as a string, or gives
// the invalid-arguments refusal text.
std::expected<std::string, std::string> string_argument(const nlohmann::json& args, const std::string& command,
                                                        const std::string& key);

// True when the window "main" exists, is visible and has the keyboard focus;
// a failed query counts as no.
bool user_is_looking_at_main_window(const App& app);

CommandResult notify_command(App& app, const CommandCall& call, const NotificationSink& show);

// Makes `notify` the whole command table; a click on a notification brings
// the main window back.
void register_commands(App& app, NotificationSink show);

// The command table as a facility: registered by its init.
Facility commands_facility(NotificationSink show);

}  // namespace olvary::window
