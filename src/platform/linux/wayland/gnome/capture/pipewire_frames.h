#pragma once

// The frames of a PipeWire video node as they arrive, on PipeWire's own
// thread. The newest buffer is held back from the producer until the next
// arrives, since a compositor sends a frame only when the screen changed and
// the picture asked for later is the last one; it is copied only then.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_buffer;

namespace velmo::linux_desktop {

// A frame in little-endian BGRX, each row stride bytes after the one above.
struct BgrxFrame {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;
};

class PipeWireFrames {
public:
    // Connects to the node; none when PipeWire cannot be reached.
    static std::unique_ptr<PipeWireFrames> connect(std::uint32_t node);
    ~PipeWireFrames();

    PipeWireFrames(const PipeWireFrames&) = delete;
    PipeWireFrames& operator=(const PipeWireFrames&) = delete;

    // The last frame, waiting up to the limit for the first; none when none
    // came or the stream failed.
    std::optional<BgrxFrame> lastFrame(std::chrono::milliseconds firstFrameLimit);

    // Whether the stream ended or failed, so that its node is to be made again.
    bool ended();

    struct Listener;

private:
    PipeWireFrames() = default;

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Listener> listener_;

    // Read and written on PipeWire's thread, or under its loop's lock.
    pw_buffer* held_ = nullptr;
    int width_ = 0;
    int height_ = 0;

    std::mutex mutex_;
    std::condition_variable arrived_;
    bool anyArrived_ = false;
    bool ended_ = false;

    friend struct Listener;
};

}  // namespace velmo::linux_desktop
