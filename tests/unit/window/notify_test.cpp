/*
 * Unit tests for the notify command and its helpers. They cover shortening titles and bodies by
 * Unicode scalar count, markup escaping for daemons, detecting daemons that report a click as a
 * dismissal, and the refusal texts for bad arguments. They also cover skipping the notification
 * while the user looks at the main window, and registering the command table and click handler.
 * Each notification goes to a callback that the tests collect in a vector. App::find_window is
 * swapped for fakes whose answers decide each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/notify.hpp"

namespace olvary::window {
namespace {

// Concatenates n copies of piece; n = 0 gives an empty string.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For valid UTF-8 this is the
// scalar count, so U+1F600 (four bytes) counts once.
std::size_t scalar_count(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The limit counts scalars, and the ellipsis takes one of those slots. With 121 astral characters
// and a limit of 120, 119 are kept plus the ellipsis, and no four-byte sequence is split. In the
// mixed case, "é", "xxx" and "中" make 5 scalars; limit 4 keeps 3 and adds the ellipsis. Text that
// already ends in an ellipsis and sits exactly at the limit is left alone.
TEST(ShortenWithEllipsis, CountsUnicodeScalarValues) {
    const std::string astral = "\U0001F600";  // one scalar, four UTF-8 bytes, two UTF-16 units
    struct Case {
        std::string name;
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"120 ascii unchanged", repeat("a", 120), 120, repeat("a", 120)},
        {"121 ascii cut", repeat("a", 121), 120, repeat("a", 119) + "\u2026"},
        {"300 body unchanged", repeat("b", 300), 300, repeat("b", 300)},
        {"301 body cut", repeat("b", 301), 300, repeat("b", 299) + "\u2026"},
        {"120 astral unchanged", repeat(astral, 120), 120, repeat(astral, 120)},
        {"121 astral cut on a character boundary", repeat(astral, 121), 120, repeat(astral, 119) + "\u2026"},
        {"mixed widths", "\u00e9" + repeat("x", 3) + "\u4e2d", 4, "\u00e9xx\u2026"},
        {"empty", "", 120, ""},
        {"an ellipsis already at the limit stays", repeat("a", 119) + "\u2026", 120, repeat("a", 119) + "\u2026"},
    };
    for (const auto& c : cases) {
        std::string got = shorten_with_ellipsis(c.text, c.limit);
        EXPECT_EQ(got, c.expected) << c.name;
        // Whatever the input, the result never exceeds the limit in scalars.
        EXPECT_LE(scalar_count(got), c.limit) << c.name;
    }
}

// For markup daemons, &, < and > become entities. An entity already in the text is escaped again
// (&amp; becomes &amp;amp;), so it shows as typed. Non-ASCII bytes such as the ellipsis pass
// through unchanged. Without markup the body is returned as given.
TEST(BodyForDaemon, EscapedOnlyForMarkupDaemons) {
    struct Case {
        std::string body;
        std::string markup;
    } cases[] = {
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"<b>due</b> at 5 > 4", "&lt;b&gt;due&lt;/b&gt; at 5 &gt; 4"},
        {"&amp; stays as typed", "&amp;amp; stays as typed"},
        {"plain \xE2\x80\xA6 text", "plain \xE2\x80\xA6 text"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body_for_daemon(c.body, true), c.markup) << c.body;
        EXPECT_EQ(body_for_daemon(c.body, false), c.body) << c.body;
    }
}

// The name must match exactly, including case. The version must be dot-separated numbers no higher
// than 0.7, compared by number: 0.10.1 is above 0.7, although as text it would sort below. Empty
// versions, a trailing dot, trailing letters and 0.99999 all give false.
TEST(NotifyServer, OnlyXfceDaemonsUpTo07TurnAClickIntoADismissal) {
    struct Case {
        const char* name;
        const char* version;
        bool click;
    } cases[] = {
        {"Xfce Notify Daemon", "0.7.3", true},
        {"Xfce Notify Daemon", "0.4.4", true},
        {"Xfce Notify Daemon", "0.7", true},
        {"Xfce Notify Daemon", "0.8.0", false},
        {"Xfce Notify Daemon", "0.10.1", false},
        {"Xfce Notify Daemon", "1.0", false},
        {"Xfce Notify Daemon", "", false},
        {"Xfce Notify Daemon", "0.", false},
        {"Xfce Notify Daemon", "0.7git", false},
        {"Xfce Notify Daemon", "0.99999", false},
        {"xfce notify daemon", "0.7.3", false},
        {"Notification Daemon", "0.7.3", false},
        {"dunst", "1.9.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(dismissal_is_a_click(c.name, c.version), c.click) << c.name << " " << c.version;
}

// A missing title is reported before the body, and an empty object or an array reports the missing
// title. A wrong type is named in the text: integers, booleans and floats with their value, null,
// sequence for an array, map for an object. No refusal may show a notification.
TEST(NotifyArguments, RefusalTextsNameMemberAndCommand) {
    struct Case {
        nlohmann::json args;
        std::string expected;
    } cases[] = {
        {{{"title", "t"}},
         "invalid args `body` for command `notify`: command notify missing required key body"},
        {{{"body", "b"}},
         "invalid args `title` for command `notify`: command notify missing required key title"},
        {nlohmann::json::object(),
         "invalid args `title` for command `notify`: command notify missing required key title"},
        {{{"title", 5}, {"body", "b"}},
         "invalid args `title` for command `notify`: invalid type: integer `5`, expected a string"},
        {{{"title", "t"}, {"body", -7}},
         "invalid args `body` for command `notify`: invalid type: integer `-7`, expected a string"},
        {{{"title", nullptr}, {"body", "b"}},
         "invalid args `title` for command `notify`: invalid type: null, expected a string"},
        {{{"title", true}, {"body", "b"}},
         "invalid args `title` for command `notify`: invalid type: boolean `true`, expected a string"},
        {{{"title", 1.5}, {"body", "b"}},
         "invalid args `title` for command `notify`: invalid type: floating point `1.5`, expected a string"},
        {{{"title", {1, 2}}, {"body", "b"}},
         "invalid args `title` for command `notify`: invalid type: sequence, expected a string"},
        {{{"title", "t"}, {"body", {{"a", 1}}}},
         "invalid args `body` for command `notify`: invalid type: map, expected a string"},
        {nlohmann::json::array(),
         "invalid args `title` for command `notify`: command notify missing required key title"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh App, so nothing registered or shown earlier can leak into it.
        App app;
        std::vector<Notification> shown;
        CommandResult r = notify_command(app, {"main", "http://localhost/app", c.args},
                                         [&](const Notification& n) { shown.push_back(n); });
        ASSERT_FALSE(r.has_value()) << c.args.dump();
        EXPECT_EQ(r.error(), c.expected) << c.args.dump();
        EXPECT_TRUE(shown.empty()) << c.args.dump();
    }
}

// A fake main window whose answers the test sets; nullopt is a failed query.
struct FakeWindow {
    bool exists = true;
    std::optional<bool> visible = true;
    std::optional<bool> focused = true;
    int focus_queries = 0;
};

// The closures capture w by reference, so w must outlive the returned App. Any label other than
// "main" finds nothing.
App app_with(FakeWindow& w) {
    App app;
    app.find_window = [&w](std::string_view label) -> std::optional<WindowHandle> {
        if (!w.exists || label != "main") return std::nullopt;
        WindowHandle h;
        h.label = "main";
        h.is_visible = [&w] { return w.visible; };
        h.is_focused = [&w] {
            ++w.focus_queries;
            return w.focused;
        };
        return h;
    };
    return app;
}

// The notification is skipped only when the window exists and both queries succeed with true. A
// missing window or any failed query shows it. The braces fill exists, visible and focused in that
// order.
TEST(NotifyCommand, ShowsUnlessTheMainWindowIsVisibleAndFocused) {
    struct Case {
        std::string name;
        FakeWindow window;
        bool shown;
    } cases[] = {
        {"visible and focused", {true, true, true}, false},
        {"visible, not focused", {true, true, false}, true},
        {"hidden", {true, false, true}, true},
        {"no main window", {false, true, true}, true},
        {"visibility query fails", {true, std::nullopt, true}, true},
        {"focus query fails", {true, true, std::nullopt}, true},
    };
    for (auto& c : cases) {
        App app = app_with(c.window);
        std::vector<Notification> shown;
        CommandResult r = notify_command(app, {"main", "u", {{"title", "T"}, {"body", "B"}}},
                                         [&](const Notification& n) { shown.push_back(n); });
        ASSERT_TRUE(r.has_value()) << c.name;
        // Success carries JSON null as its value, whether or not a notification was shown.
        EXPECT_TRUE(r->is_null()) << c.name;
        EXPECT_EQ(shown.size(), c.shown ? 1u : 0u) << c.name;
    }
    // After the loop, a hidden window answers "not looking" without focus ever being asked.
    // focus_queries staying at 0 proves that visibility is checked first.
    FakeWindow hidden{true, false, true};
    App app = app_with(hidden);
    EXPECT_TRUE(user_is_looking_at_main_window(app) == false);
    EXPECT_EQ(hidden.focus_queries, 0) << "focus is only asked of a visible window";
}

// 121 't' become 119 plus an ellipsis. 301 'ß', each two bytes, become 299 plus an ellipsis, so
// the body is also cut by scalars, not bytes. An extra "icon" member, even of the wrong type, does
// not cause a refusal.
TEST(NotifyCommand, HandsOverShortenedTextsAndIgnoresOtherMembers) {
    FakeWindow away{true, true, false};
    App app = app_with(away);
    std::vector<Notification> shown;
    nlohmann::json args = {{"title", repeat("t", 121)}, {"body", repeat("\u00df", 301)}, {"icon", 3}};
    CommandResult r = notify_command(app, {"main", "u", args}, [&](const Notification& n) { shown.push_back(n); });
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, repeat("t", 119) + "\u2026");
    EXPECT_EQ(shown[0].body, repeat("\u00df", 299) + "\u2026");

    // Empty title and body are accepted and still reach the callback.
    shown.clear();
    ASSERT_TRUE(notify_command(app, {"main", "u", {{"title", ""}, {"body", ""}}},
                               [&](const Notification& n) { shown.push_back(n); }));
    ASSERT_EQ(shown.size(), 1u) << "empty texts still make a notification";
    EXPECT_EQ(shown[0].title, "");
}

// The explicit lengths keep the NUL inside the strings. The NUL becomes U+FFFD instead of ending
// the text. The body is 1 + 300 = 301 scalars, so it is cut to U+FFFD, 298 'b' and the ellipsis,
// 300 in all.
TEST(NotifyCommand, NulIsReplacedNotACut) {
    FakeWindow away{true, true, false};
    App app = app_with(away);
    std::vector<Notification> shown;
    nlohmann::json args = {{"title", std::string("be\0fore", 7)}, {"body", std::string("\0", 1) + repeat("b", 300)}};
    ASSERT_TRUE(notify_command(app, {"main", "u", args}, [&](const Notification& n) { shown.push_back(n); }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "be\uFFFDfore");
    // The replacement counts as the one character it replaces.
    EXPECT_EQ(shown[0].body, "\uFFFD" + repeat("b", 298) + "\u2026");
}

// register_commands replaces the whole table. The "leftover" entry added beforehand is gone, and
// only "notify" remains.
TEST(RegisterCommands, TableIsExactlyNotify) {
    App app;
    app.commands["leftover"] = [](App&, const CommandCall&) -> CommandResult { return nullptr; };
    std::vector<Notification> shown;
    register_commands(app, [&](const Notification& n) { shown.push_back(n); });
    ASSERT_EQ(app.commands.size(), 1u);
    ASSERT_TRUE(app.commands.contains("notify"));
    CommandResult r = app.commands["notify"](app, {"main", "u", {{"title", "a"}, {"body", "b"}}});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "a");
    EXPECT_EQ(shown[0].body, "b");
}

// The facility registers the table itself; a click on the notification brings
// the main window forward with the token the notification service sent.
TEST(RegisterCommands, FacilityRegistersAndAClickShowsTheMainWindow) {
    // commands_facility returns a Facility whose init registers the table on the given App.
    App app;
    std::vector<Notification> shown;
    Facility commands = commands_facility([&](const Notification& n) { shown.push_back(n); });
    ASSERT_TRUE(commands.init);
    ASSERT_TRUE(commands.init(app));
    ASSERT_TRUE(app.commands.contains("notify"));
    ASSERT_TRUE(app.commands["notify"](app, {"main", "u", {{"title", "a"}, {"body", "b"}}}));
    ASSERT_EQ(shown.size(), 1u);

    std::vector<std::string> focused;
    // find_window is replaced only after the notification was shown. The click therefore looks the
    // window up when it happens and passes the service's token on to focus.
    app.find_window = [&](std::string_view label) -> std::optional<WindowHandle> {
        WindowHandle w;
        w.label = std::string(label);
        w.is_visible = [] { return std::optional<bool>(false); };
        w.focus = [&focused, label = std::string(label)](const std::string& token) {
            focused.push_back(label + " " + token);
            return true;
        };
        return w;
    };
    ASSERT_TRUE(shown[0].on_click);
    shown[0].on_click("token-3");
    EXPECT_EQ(focused, std::vector<std::string>{"main token-3"});
}

// A click comes back to the page under the name the page gave; a name that
// is not one is dropped, and the window still comes forward.
TEST(RegisterCommands, AClickTellsThePageWhichNotificationItWas) {
    // Kept refs include "k3f9:12" and a 64-character string. A missing ref, an empty one, 65
    // characters, a quote, markup characters and a non-string are all dropped: the page hears
    // nothing, but focus still runs.
    struct Case {
        nlohmann::json ref;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"k3f9:12", {"olvary-notification-click k3f9:12"}},
        {std::string(64, 'a'), {"olvary-notification-click " + std::string(64, 'a')}},
        {nullptr, {}},
        {"", {}},
        {std::string(65, 'a'), {}},
        {"a'b", {}},
        {"x\")</script>", {}},
        {42, {}},
    };
    for (const Case& c : cases) {
        App app;
        std::vector<Notification> shown;
        register_commands(app, [&](const Notification& n) { shown.push_back(n); });
        nlohmann::json args = {{"title", "a"}, {"body", "b"}};
        // A null ref means the args have no "ref" member at all, which is not the same as a JSON
        // null value.
        if (!c.ref.is_null()) args["ref"] = c.ref;
        ASSERT_TRUE(app.commands["notify"](app, {"main", "u", args})) << c.ref;
        ASSERT_EQ(shown.size(), 1u);

        std::vector<std::string> calls, told;
        app.find_window = [&](std::string_view) -> std::optional<WindowHandle> {
            WindowHandle w;
            w.is_visible = [] { return std::optional<bool>(false); };
            w.focus = [&](const std::string&) { calls.push_back("focus"); return true; };
            w.tell_web_app = [&](const std::string& event, const std::string& detail) {
                calls.push_back("tell");
                told.push_back(event + " " + detail);
                return true;
            };
            return w;
        };
        shown[0].on_click("t");
        EXPECT_EQ(told, c.told) << c.ref;
        // Forward first, then the page.
        ASSERT_FALSE(calls.empty());
        // focus must be the first call, so the window comes forward before the page is told.
        EXPECT_EQ(calls[0], "focus") << c.ref;
    }
}

}  // namespace
}  // namespace olvary::window
