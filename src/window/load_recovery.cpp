#include "window/load_recovery.hpp"

#include <utility>

#include "url/url.hpp"

namespace olvary::window {

void LoadRecovery::load_requested() {
    ++generation_;
    error_loading_ = error_started_ = false;
}

bool LoadRecovery::load_started() {
    redirects_ = 0;
    timed_out_ = false;
    if (error_loading_) {
        error_started_ = true;
        return false;
    }
    load_generation_ = generation_;
    return true;
}

bool LoadRecovery::committed() {
    if (error_loading_) {
        // Events before our page's own start belong to the load it replaces.
        if (error_started_) error_loading_ = error_started_ = false;
        return false;
    }
    // A page of its own is back: retries and the back-off start over.
    error_shown_ = false;
    established_ = true;
    schedule_.reset();
    return true;
}

// A server error on the first page (or while recovering) is a failure to load
// the web app; later the app's own error pages are its business.
bool LoadRecovery::refuse_response(int http_status, std::string_view address, bool main_frame) {
    if (established_ || !main_frame) return false;
    if (http_status < 500 || http_status > 599 || !url::is_http_address(address)) return false;
    // The load then fails as refused on purpose, and that failure shows our page.
    server_error_address_ = address;
    server_error_status_ = http_status;
    return true;
}

LoadFailure LoadRecovery::classify(std::string_view address, EngineError error) const {
    if (!tls_failed_address_.empty() && tls_failed_address_ == address) return LoadFailure::Insecure;
    // The engine's error for a redirect loop carries no code of its own.
    if (redirects_ >= kRedirectLimit) return LoadFailure::RedirectLoop;
    switch (error) {
        case EngineError::NameNotResolved: return LoadFailure::HostNotFound;
        case EngineError::Tls: return LoadFailure::Insecure;
        case EngineError::TimedOut: return LoadFailure::TimedOut;
        default: return LoadFailure::Unreachable;
    }
}

LoadRecovery::FailedAnswer LoadRecovery::load_failed(std::string_view address, EngineError error) {
    if (error_loading_) {
        // Our own page gave way to a newer load, or this is the end of the
        // load that it replaces: nothing to show either way.
        if (error_started_) error_loading_ = error_started_ = false;
        return {};
    }
    if (!url::is_http_address(address)) return {};
    auto pending = [&](LoadFailure failure, int status) {
        return FailedAnswer{true, PendingFailure{load_generation_, ++failures_, failure, std::string(address), status}};
    };
    if (error == EngineError::Policy && !server_error_address_.empty() && server_error_address_ == address) {
        server_error_address_.clear();
        return pending(LoadFailure::ServerError, server_error_status_);
    }
    // Turned into a download, sent to the browser, or stopped on purpose.
    if (error == EngineError::Policy || error == EngineError::HandedOver || error == EngineError::Unknown) return {};
    LoadFailure failure;
    if (error == EngineError::Cancelled) {
        if (!timed_out_) return {};
        failure = LoadFailure::TimedOut;
    } else {
        failure = classify(address, error);
    }
    timed_out_ = false;
    tls_failed_address_.clear();
    return pending(failure, 0);
}

std::optional<LoadRecovery::ErrorPage> LoadRecovery::failure_settled(const PendingFailure& failure) {
    if (failure.generation != generation_ || failure.sequence != failures_) return std::nullopt;
    return show(failure.failure, failure.address, failure.http_status);
}

LoadRecovery::ErrorPage LoadRecovery::show(LoadFailure failure, std::string address, int http_status) {
    target_ = address;
    error_shown_ = true;
    error_retries_ = failure != LoadFailure::Crashed;
    established_ = false;
    error_loading_ = true;
    error_started_ = false;
    ErrorPage page{failure, std::move(address), http_status, std::nullopt};
    if (error_retries_) page.retry_after = schedule_.next();
    return page;
}

std::optional<std::string> LoadRecovery::retry(bool view_loading) const {
    if (!error_shown_ || !error_retries_ || target_.empty()) return std::nullopt;
    if (view_loading && !error_loading_) return std::nullopt;  // an attempt is under way
    return target_;
}

LoadRecovery::AfterProcessEnd LoadRecovery::process_ended(std::string_view current, std::string_view first_page,
                                                          Clock::time_point now) {
    if (load_follows_) {
        // Ended for a reload or navigation the user asked for: that load
        // brings the new process. It still counts towards the limit.
        load_follows_ = false;
        crashes_.record(now);
        return {};
    }
    std::string address(url::is_http_address(current) ? current : std::string_view(target_));
    if (address.empty()) address = first_page;
    if (crashes_.record(now))
        return {AfterProcessEnd::Kind::ShowError, {}, show(LoadFailure::Crashed, address, 0)};
    // A new process comes with the next load.
    return {AfterProcessEnd::Kind::Reload, address, std::nullopt};
}

}  // namespace olvary::window
