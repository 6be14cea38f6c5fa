#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace olvary::platform {

namespace {

struct Job {
    const char* name;
    const std::function<void()>* body;
};

void* thread_main(void* arg) {
    auto* job = static_cast<Job*>(arg);
    // Named from inside: named by the creator, it could already be running
    // (and finished) under the process's name.
    pthread_setname_np(pthread_self(), job->name);
    (*job->body)();
    return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread(const char* name, std::size_t stack_size,
                                               const std::function<void()>& body) {
    Job job{name, &body};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, thread_main, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) return std::unexpected(std::string(std::strerror(err)));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace olvary::platform
