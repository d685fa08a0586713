#pragma once

// Another process of the same user that holds the foreground input lock, as
// a second instance of the service would, until it is killed.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velmo::testing {

class LockHolder {
public:
    explicit LockHolder(const std::string& lockPath) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        const char* path = lockPath.c_str();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls here: the test process has other threads.
            int descriptor = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            char taken = (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
            (void)!::write(ready[1], &taken, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char taken = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &taken, 1) == 1 && taken == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { kill(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return holding_; }

    // Ends the holder without any chance to unlock; the kernel frees the lock.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        holding_ = false;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace velmo::testing
