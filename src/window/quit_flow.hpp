// What a quit asked for by the user goes through: the page may want to stay
// (unsaved work), a session that ends may not wait.
#pragma once

namespace olvary::window {

enum class QuitPhase {
    Running,
    // The page was asked to close and has not answered yet.
    AskingPage,
    // The page asks the user whether to leave; the user decides, however long.
    PageAsksUser,
    Done,
};

enum class QuitInput {
    UserAsked,        // Ctrl+Q, the tray's quit item
    SessionEnds,      // a signal, the end of the session
    PageClosed,       // the page agreed to close (the view's close request)
    PageDialogShown,  // the page's leave/stay question is on screen
    UserStayed,       // "Stay" on that question
    UserLeft,         // "Leave" on that question
    NoAnswer,         // no answer within kPageAnswerSeconds, and the page's process hangs
    SlowAnswer,       // no answer within kPageAnswerSeconds, but the page's process responds
};

enum class QuitStep {
    Nothing,
    // Ask the page to close and start the answer timer.
    AskPage,
    // Stop the answer timer and bring the window (and its question) forward.
    ShowQuestion,
    // Start the answer timer again: the page closes next.
    AwaitClose,
    // Stop the answer timer; everything goes on.
    KeepRunning,
    // Leave through the exit path now.
    QuitNow,
};

// How long a page may take to answer a close request before the program
// looks again: one whose process hangs (in its beforeunload handler) then
// no longer keeps the program from ending; one that is merely slow (a busy
// machine) gets kMaxPageWaits such spans in all before the quit goes on.
inline constexpr unsigned kPageAnswerSeconds = 5;
inline constexpr unsigned kMaxPageWaits = 6;

class QuitFlow {
public:
    QuitStep on(QuitInput input);
    QuitPhase phase() const { return phase_; }

private:
    QuitPhase phase_ = QuitPhase::Running;
    unsigned waits_ = 0;
};

}  // namespace olvary::window
