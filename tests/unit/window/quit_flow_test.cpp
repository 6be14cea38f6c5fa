// The quit that asks the page first.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "window/quit_flow.hpp"

namespace olvary::window {
namespace {

using In = QuitInput;
using Step = QuitStep;

// One scenario: a name for failure messages, the inputs in order, each with the step it must
// return, and the phase the flow must end in.
struct Case {
    const char* name;
    // Each first item goes to QuitFlow::on, and the second is the QuitStep that call must return.
    std::vector<std::pair<In, Step>> steps;
    // Checked through phase() after the last input.
    QuitPhase end;
};

// Scenarios show these rules. SlowAnswer extends the wait five times and the sixth forces QuitNow.
// Each UserAsked restores that allowance. NoAnswer is ignored while the question is open but still
// ends an AwaitClose after Leave. SessionEnds quits from any phase, and once Done every input
// answers Nothing. Inputs that arrive while Running with no quit asked, such as the page closing
// itself, answer Nothing.
TEST(QuitFlow, AnswersEachInputInTurn) {
    // Counting the slow page row: after AskPage, five SlowAnswer inputs each give AwaitClose and
    // the sixth gives QuitNow. In the allowance row, four are spent, a stay and a new quit follow,
    // and it takes six more before QuitNow.
    const Case cases[] = {
        {"a clean page closes at once", {{In::UserAsked, Step::AskPage}, {In::PageClosed, Step::QuitNow}}, QuitPhase::Done},
        {"a dirty page, the user leaves",
         {{In::UserAsked, Step::AskPage},
          {In::PageDialogShown, Step::ShowQuestion},
          {In::UserLeft, Step::AwaitClose},
          {In::PageClosed, Step::QuitNow}},
         QuitPhase::Done},
        {"a dirty page, the user stays, then quits again",
         {{In::UserAsked, Step::AskPage},
          {In::PageDialogShown, Step::ShowQuestion},
          {In::UserStayed, Step::KeepRunning},
          {In::PageClosed, Step::Nothing},
          {In::UserAsked, Step::AskPage}},
         QuitPhase::AskingPage},
        {"a page that never answers", {{In::UserAsked, Step::AskPage}, {In::NoAnswer, Step::QuitNow}}, QuitPhase::Done},
        {"a slow page gets more time, but not without end",
         {{In::UserAsked, Step::AskPage},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::QuitNow}},
         QuitPhase::Done},
        {"a slow page that then asks the user",
         {{In::UserAsked, Step::AskPage},
          {In::SlowAnswer, Step::AwaitClose},
          {In::PageDialogShown, Step::ShowQuestion},
          {In::SlowAnswer, Step::Nothing},
          {In::UserStayed, Step::KeepRunning}},
         QuitPhase::Running},
        {"each quit gets the full allowance again",
         {{In::UserAsked, Step::AskPage},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::PageDialogShown, Step::ShowQuestion},
          {In::UserStayed, Step::KeepRunning},
          {In::UserAsked, Step::AskPage},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::AwaitClose},
          {In::SlowAnswer, Step::QuitNow}},
         QuitPhase::Done},
        {"no timeout while the user thinks",
         {{In::UserAsked, Step::AskPage}, {In::PageDialogShown, Step::ShowQuestion}, {In::NoAnswer, Step::Nothing}},
         QuitPhase::PageAsksUser},
        {"after Leave the page must still close in time",
         {{In::UserAsked, Step::AskPage},
          {In::PageDialogShown, Step::ShowQuestion},
          {In::UserLeft, Step::AwaitClose},
          {In::NoAnswer, Step::QuitNow}},
         QuitPhase::Done},
        {"quit asked twice while the page thinks",
         {{In::UserAsked, Step::AskPage}, {In::UserAsked, Step::Nothing}, {In::PageClosed, Step::QuitNow}},
         QuitPhase::Done},
        {"quit asked again while the question is open brings it forward",
         {{In::UserAsked, Step::AskPage}, {In::PageDialogShown, Step::ShowQuestion}, {In::UserAsked, Step::ShowQuestion}},
         QuitPhase::PageAsksUser},
        {"the page's own close and questions are no quit",
         {{In::PageClosed, Step::Nothing},
          {In::PageDialogShown, Step::Nothing},
          {In::UserStayed, Step::Nothing},
          {In::UserLeft, Step::Nothing},
          {In::NoAnswer, Step::Nothing}},
         QuitPhase::Running},
        {"the session ends while running", {{In::SessionEnds, Step::QuitNow}}, QuitPhase::Done},
        {"the session ends while the page thinks",
         {{In::UserAsked, Step::AskPage}, {In::SessionEnds, Step::QuitNow}}, QuitPhase::Done},
        {"the session ends while the question is open",
         {{In::UserAsked, Step::AskPage}, {In::PageDialogShown, Step::ShowQuestion}, {In::SessionEnds, Step::QuitNow}},
         QuitPhase::Done},
        {"nothing after the end",
         {{In::SessionEnds, Step::QuitNow},
          {In::SessionEnds, Step::Nothing},
          {In::UserAsked, Step::Nothing},
          {In::PageClosed, Step::Nothing}},
         QuitPhase::Done},
    };
    // A fresh QuitFlow per scenario, so no phase or slow-answer count carries over from the
    // previous case.
    for (const Case& c : cases) {
        QuitFlow flow;
        // The index in the message tells which input of the scenario got the wrong step.
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(flow.on(c.steps[i].first), c.steps[i].second) << c.name << ", input " << i;
        // The end phase is checked on its own: "the user stays, then quits again" ends in
        // AskingPage even though its last step equals a first quit's.
        EXPECT_EQ(flow.phase(), c.end) << c.name;
    }
}

}  // namespace
}  // namespace olvary::window
