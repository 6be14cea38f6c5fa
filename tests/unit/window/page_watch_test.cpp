#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/page_watch.hpp"

namespace olvary::window {
namespace {

using std::chrono::milliseconds;
using Action = PageWatch::Action;

// One step of a run: at `ms` something happens to the watch. Probes are
// numbered in the order sent (1, 2, ...); `answer` names one of them.
enum class Ev { Commit, Ended, Dialog, Probe, Answer, EngineBusy, EngineFine, User, Timer };
struct Step {
    int ms;
    Ev ev;
    unsigned answer = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // What each User and Timer step answers, in order.
    std::vector<Action> actions;
};

std::vector<Action> run(const std::vector<Step>& steps) {
    PageWatch w;
    const PageWatch::TimePoint t0{};
    std::vector<Action> out;
    for (const Step& s : steps) {
        const auto now = t0 + milliseconds(s.ms);
        switch (s.ev) {
            case Ev::Commit: w.page_committed(); break;
            case Ev::Ended: w.process_ended(); break;
            case Ev::Dialog: w.waiting_for_user(); break;
            case Ev::Probe: w.probe_sent(now); break;
            case Ev::Answer: w.probe_answered(s.answer); break;
            case Ev::EngineBusy: w.engine_responsive(false, now); break;
            case Ev::EngineFine: w.engine_responsive(true, now); break;
            case Ev::User: out.push_back(w.user_request(now)); break;
            case Ev::Timer: out.push_back(w.on_timer(now)); break;
        }
    }
    return out;
}

constexpr Action N = Action::None;
constexpr Action E = Action::EndProcess;

TEST(PageWatch, EndsTheProcessOnlyAfterTenSilentSeconds) {
    const std::vector<Case> cases = {
        {"answers keep it alive",
         {{0, Ev::Commit}, {0, Ev::Probe}, {50, Ev::Answer, 1}, {3000, Ev::Probe}, {3050, Ev::Answer, 2},
          {20000, Ev::Timer}},
         {N}},
        {"a probe unanswered for ten seconds",
         {{0, Ev::Commit}, {1000, Ev::Probe}, {4000, Ev::Probe}, {10999, Ev::Timer}, {11000, Ev::Timer}},
         {N, E}},
        // Silence is counted from the oldest unanswered probe, not the newest.
        {"later probes do not move the start",
         {{0, Ev::Commit}, {0, Ev::Probe}, {3000, Ev::Probe}, {6000, Ev::Probe}, {9000, Ev::Probe}, {10000, Ev::Timer}},
         {E}},
        // Answers come in order: a late answer to a later probe clears the earlier ones.
        {"a later answer clears earlier probes",
         {{0, Ev::Commit}, {0, Ev::Probe}, {3000, Ev::Probe}, {9000, Ev::Answer, 2}, {12000, Ev::Timer}},
         {N}},
        {"the engine's own flag counts too",
         {{0, Ev::Commit}, {2000, Ev::EngineBusy}, {11999, Ev::Timer}, {12000, Ev::Timer}},
         {N, E}},
        {"the engine answering again",
         {{0, Ev::Commit}, {2000, Ev::EngineBusy}, {5000, Ev::EngineFine}, {13000, Ev::Timer}},
         {N}},
        // A process that is still starting (nothing committed) is not judged.
        {"nothing before a commit",
         {{0, Ev::Probe}, {0, Ev::EngineBusy}, {30000, Ev::Timer}, {30000, Ev::Commit}, {30000, Ev::Timer}},
         {N, N}},
        {"an alert waits for the user",
         {{0, Ev::Commit}, {0, Ev::Probe}, {1000, Ev::Dialog}, {3000, Ev::Probe}, {60000, Ev::Timer}},
         {N}},
        {"after the alert silence counts again",
         {{0, Ev::Commit}, {0, Ev::Probe}, {1000, Ev::Dialog}, {20000, Ev::Answer, 1}, {21000, Ev::Probe},
          {30999, Ev::Timer}, {31000, Ev::Timer}},
         {N, E}},
        // A dialog open longer than the give-up time: the engine's flag and
        // the probes from while it was open do not end the page once it
        // answers again; a real hang afterwards still does.
        {"a long dialog's silence is forgotten when the page answers",
         {{0, Ev::Commit}, {0, Ev::Probe}, {1000, Ev::Dialog}, {4000, Ev::EngineBusy}, {6000, Ev::Probe},
          {16000, Ev::Answer, 1}, {16000, Ev::Timer}, {16001, Ev::Answer, 2}, {17000, Ev::Probe}, {26999, Ev::Timer},
          {27000, Ev::Timer}},
         {N, N, E}},
        // The old process's probes fail or come back late: they say nothing
        // about the new one, which starts clean.
        {"a new process starts clean",
         {{0, Ev::Commit}, {0, Ev::Probe}, {5000, Ev::Ended}, {5000, Ev::Answer, 1}, {6000, Ev::Commit},
          {6000, Ev::Probe}, {15999, Ev::Timer}, {16000, Ev::Timer}},
         {N, E}},
        {"ended process, stale engine flag",
         {{0, Ev::Commit}, {0, Ev::EngineBusy}, {4000, Ev::Ended}, {4500, Ev::Commit}, {14000, Ev::Timer}},
         {N}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.actions) << c.name;
}

TEST(PageWatch, AUserRequestEndsAStuckPageAtOnceOrAfterOneAndAHalfSeconds) {
    const std::vector<Case> cases = {
        {"a page that answers",
         {{0, Ev::Commit}, {0, Ev::Probe}, {40, Ev::Answer, 1}, {1000, Ev::User}, {1000, Ev::Probe},
          {1100, Ev::Answer, 2}, {9000, Ev::Timer}},
         {N, N}},
        {"silent one and a half seconds already",
         {{0, Ev::Commit}, {1000, Ev::Probe}, {2500, Ev::User}},
         {E}},
        {"the engine already said so",
         {{0, Ev::Commit}, {500, Ev::EngineBusy}, {600, Ev::User}},
         {E}},
        // Just silent for a moment: the request gets its own probe and 1.5 s.
        {"silent a moment, then still silent",
         {{0, Ev::Commit}, {1000, Ev::Probe}, {2000, Ev::User}, {2000, Ev::Probe}, {3499, Ev::Timer},
          {3500, Ev::Timer}},
         {N, N, E}},
        {"silent a moment, then it answers",
         {{0, Ev::Commit}, {1000, Ev::Probe}, {2000, Ev::User}, {2000, Ev::Probe}, {2500, Ev::Answer, 2},
          {3500, Ev::Timer}, {11000, Ev::Timer}},
         {N, N, N}},
        // An old probe's answer does not cover the request's own probe.
        {"only the request's probe counts",
         {{0, Ev::Commit}, {1000, Ev::Probe}, {2000, Ev::User}, {2000, Ev::Probe}, {2500, Ev::Answer, 1},
          {3500, Ev::Timer}},
         {N, E}},
        {"nothing committed yet",
         {{0, Ev::Probe}, {9000, Ev::User}},
         {N}},
        {"an alert is up",
         {{0, Ev::Commit}, {0, Ev::Probe}, {500, Ev::Dialog}, {9000, Ev::User}, {9000, Ev::Probe},
          {20000, Ev::Timer}},
         {N, N}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.actions) << c.name;
}

TEST(PageWatch, NextCheckIsWhenTheTimerHasSomethingToDecide) {
    PageWatch w;
    const PageWatch::TimePoint t0{};
    EXPECT_FALSE(w.next_check());
    w.page_committed();
    EXPECT_FALSE(w.next_check());
    w.probe_sent(t0 + milliseconds(1000));
    EXPECT_EQ(w.next_check(), t0 + milliseconds(11000));
    ASSERT_EQ(w.user_request(t0 + milliseconds(1500)), Action::None);
    EXPECT_EQ(w.next_check(), t0 + milliseconds(3000));
    EXPECT_TRUE(w.user_waiting());
    w.process_ended();
    EXPECT_FALSE(w.next_check());
}

TEST(ScriptsAfterLoad, KeepsScriptsUntilAPageHasLoaded) {
    ScriptsAfterLoad s;
    EXPECT_FALSE(s.ask("quick()"));
    EXPECT_FALSE(s.ask("quick()"));  // two presses before the load: one quick-add
    EXPECT_FALSE(s.ask("other()"));
    EXPECT_EQ(s.page_loaded(), (std::vector<std::string>{"quick()", "other()"}));
    EXPECT_EQ(s.ask("quick()"), std::optional<std::string>("quick()"));
    EXPECT_TRUE(s.page_loaded().empty());  // each kept script runs once

    // The process went: the next script waits for the new page.
    s.page_lost();
    EXPECT_FALSE(s.ask("quick()"));
    EXPECT_FALSE(s.ready());
    EXPECT_EQ(s.page_loaded(), (std::vector<std::string>{"quick()"}));
    EXPECT_TRUE(s.ready());
}

}  // namespace
}  // namespace olvary::window
