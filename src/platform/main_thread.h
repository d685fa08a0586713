#pragma once

#include <exception>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace velmo {

// The process's main thread, which runs the event loop that GUI work and the
// clipboard need. Request threads hand work to it and wait.
class MainThread {
public:
    virtual ~MainThread() = default;

    virtual bool isCurrent() = 0;
    // Queues work to run on the main thread, one item at a time, in order.
    virtual void post(std::function<void()> work) = 0;
    // Runs the event loop; returns only if the loop is quit.
    virtual void runLoop() = 0;
};

// Runs work on the main thread and hands its result or exception back to the
// caller. On the main thread itself it runs at once, so it never waits for itself.
template <class Work>
auto onMain(MainThread& mainThread, Work&& work) -> std::invoke_result_t<Work> {
    if (mainThread.isCurrent()) return std::forward<Work>(work)();
    std::packaged_task<std::invoke_result_t<Work>()> task(std::forward<Work>(work));
    auto future = task.get_future();
    mainThread.post([&task] { task(); });
    return future.get();
}

}  // namespace velmo
