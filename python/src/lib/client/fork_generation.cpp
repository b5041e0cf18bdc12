#include "client/fork_generation.hpp"

#include <pthread.h>

#include <atomic>

namespace kestrova::http {
namespace {

std::atomic<unsigned> forks{0};

void count_fork() {
    forks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

unsigned fork_generation() {
    // A fork before the handler is installed cannot matter: nothing was recorded yet.
    static const bool installed = pthread_atfork(nullptr, nullptr, count_fork) == 0;
    (void)installed;
    return forks.load(std::memory_order_relaxed);
}

}  // namespace kestrova::http
