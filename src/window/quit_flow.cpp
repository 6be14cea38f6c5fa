/*
 * Drives a user-requested quit through a small state machine. From Running, UserAsked moves to
 * AskingPage; the page then closes, stays silent, or puts its leave/stay question on screen
 * (PageAsksUser), where the user's choice either resumes Running or waits again for the close.
 * Every input is answered with one QuitStep that the caller carries out. Done absorbs all further
 * inputs, and SessionEnds reaches it from any phase.
 */
#include "window/quit_flow.hpp"

namespace olvary::window {

QuitStep QuitFlow::on(QuitInput input) {
    if (phase_ == QuitPhase::Done) return QuitStep::Nothing;
    // An ending session quits from any phase without asking the page or waiting for it.
    if (input == QuitInput::SessionEnds) {
        phase_ = QuitPhase::Done;
        return QuitStep::QuitNow;
    }
    switch (phase_) {
        case QuitPhase::Running:
            // A close request or a question of the page's own (window.close(),
            // leaving for another address) is no quit.
            if (input != QuitInput::UserAsked) return QuitStep::Nothing;
            phase_ = QuitPhase::AskingPage;
            // Each new request starts with a fresh count of slow spans.
            waits_ = 0;
            return QuitStep::AskPage;
        case QuitPhase::AskingPage:
            switch (input) {
                case QuitInput::PageClosed:
                case QuitInput::NoAnswer:
                    phase_ = QuitPhase::Done;
                    return QuitStep::QuitNow;
                case QuitInput::SlowAnswer:
                    // With kMaxPageWaits 6, the first five SlowAnswer inputs wait again and the
                    // sixth quits, so a slow page gets six spans of 5 s, 30 s in all.
                    if (++waits_ < kMaxPageWaits) return QuitStep::AwaitClose;
                    phase_ = QuitPhase::Done;
                    return QuitStep::QuitNow;
                case QuitInput::PageDialogShown:
                    phase_ = QuitPhase::PageAsksUser;
                    return QuitStep::ShowQuestion;
                default:
                    // Asked again while the page thinks: the first request stands.
                    return QuitStep::Nothing;
            }
        case QuitPhase::PageAsksUser:
            switch (input) {
                case QuitInput::PageClosed:
                    phase_ = QuitPhase::Done;
                    return QuitStep::QuitNow;
                case QuitInput::UserStayed:
                    // Back to Running, so a later UserAsked asks the page again from the start.
                    phase_ = QuitPhase::Running;
                    return QuitStep::KeepRunning;
                case QuitInput::UserLeft:
                    phase_ = QuitPhase::AskingPage;
                    // After "Leave" the page gets a fresh set of waits for its close.
                    waits_ = 0;
                    return QuitStep::AwaitClose;
                case QuitInput::UserAsked:
                    // The question may be behind another window by now.
                    return QuitStep::ShowQuestion;
                default:
                    return QuitStep::Nothing;
            }
        case QuitPhase::Done:
            break;
    }
    return QuitStep::Nothing;
}

}  // namespace olvary::window
