#include "service/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace velmo {

namespace {

constexpr unsigned lastWordsSeconds = 5;

int wakeDescriptor = -1;
std::atomic<bool> stopping{false};

[[noreturn]] void endBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void noteStopSignal(int signal) {
    if (stopping.exchange(true)) endBy(signal);
    int saved = errno;
    auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(wakeDescriptor, &number, 1);
    errno = saved;
}

void waitAndSayLastWords(int reader, void (*lastWords)(int)) {
    unsigned char number = 0;
    while (::read(reader, &number, 1) != 1) {
        if (errno != EINTR) return;
    }
    // SIGALRM's default action ends the process, should the words hang.
    ::alarm(lastWordsSeconds);
    lastWords(number);
    endBy(number);
}

}  // namespace

void onStopSignal(void (*lastWords)(int signal)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    wakeDescriptor = ends[1];
    std::thread(&waitAndSayLastWords, ends[0], lastWords).detach();
    struct sigaction action {};
    action.sa_handler = &noteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace velmo
