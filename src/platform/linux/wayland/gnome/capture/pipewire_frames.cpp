#include "platform/linux/wayland/gnome/capture/pipewire_frames.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <mutex>

namespace velmo::linux_desktop {

namespace {

constexpr std::size_t bytesPerPixel = 4;

void initialisePipeWireOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The formats asked of the producer: both keep a pixel as BGRX in memory
// (the alpha byte of BGRA is not read).
// spa's builder macros are C compound literals, which ISO C++ lacks; GCC
// builds them as C would.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
const spa_pod* videoFormats(spa_pod_builder* builder) {
    spa_rectangle smallest{1, 1};
    spa_rectangle largest{16384, 16384};
    spa_rectangle usual{1280, 800};
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &smallest, &largest)));
}

// Buffers in memory this process can map: no GPU buffers, which would need
// importing.
const spa_pod* mappableBuffers(spa_pod_builder* builder) {
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
                                                                  SPA_POD_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
}
#pragma GCC diagnostic pop

bool framePixels(const spa_buffer& buffer) {
    if (buffer.n_datas < 1) return false;
    const spa_data& data = buffer.datas[0];
    return data.data && data.chunk && data.maxsize > 0 && data.chunk->size > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
}

}  // namespace

struct PipeWireFrames::Listener {
    PipeWireFrames* frames = nullptr;
    spa_hook hook{};
    pw_stream_events events{};

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* frames = static_cast<Listener*>(data)->frames;
        if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
        std::lock_guard lock(frames->mutex_);
        frames->ended_ = true;
        frames->arrived_.notify_all();
    }

    static void paramChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* frames = static_cast<Listener*>(data)->frames;
        if (id != SPA_PARAM_Format || !param) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        frames->width_ = static_cast<int>(info.size.width);
        frames->height_ = static_cast<int>(info.size.height);
        std::uint8_t buffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[] = {mappableBuffers(&builder)};
        pw_stream_update_params(frames->stream_, params, 1);
    }

    static void process(void* data) {
        auto* frames = static_cast<Listener*>(data)->frames;
        pw_buffer* newest = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(frames->stream_)) {
            if (newest) pw_stream_queue_buffer(frames->stream_, newest);
            newest = next;
        }
        if (!newest) return;
        // A frame with no pixels (only the pointer's metadata changed) or one
        // the producer marks corrupted leaves the last picture standing.
        if (!framePixels(*newest->buffer)) {
            pw_stream_queue_buffer(frames->stream_, newest);
            return;
        }
        if (frames->held_) pw_stream_queue_buffer(frames->stream_, frames->held_);
        frames->held_ = newest;
        std::lock_guard lock(frames->mutex_);
        frames->anyArrived_ = true;
        frames->arrived_.notify_all();
    }
};

std::unique_ptr<PipeWireFrames> PipeWireFrames::connect(std::uint32_t node) {
    initialisePipeWireOnce();
    std::unique_ptr<PipeWireFrames> frames(new PipeWireFrames());
    frames->loop_ = pw_thread_loop_new("velmo-screen-cast", nullptr);
    if (!frames->loop_) return nullptr;
    frames->context_ = pw_context_new(pw_thread_loop_get_loop(frames->loop_), nullptr, 0);
    if (!frames->context_ || pw_thread_loop_start(frames->loop_) < 0) return nullptr;
    pw_thread_loop_lock(frames->loop_);
    frames->core_ = pw_context_connect(frames->context_, nullptr, 0);
    if (frames->core_) {
        frames->stream_ = pw_stream_new(frames->core_, "velmo-screen",
                                        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    }
    bool connected = false;
    if (frames->stream_) {
        frames->listener_ = std::make_unique<Listener>();
        frames->listener_->frames = frames.get();
        frames->listener_->events.version = PW_VERSION_STREAM_EVENTS;
        frames->listener_->events.state_changed = &Listener::stateChanged;
        frames->listener_->events.param_changed = &Listener::paramChanged;
        frames->listener_->events.process = &Listener::process;
        pw_stream_add_listener(frames->stream_, &frames->listener_->hook, &frames->listener_->events, frames->listener_.get());
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[] = {videoFormats(&builder)};
        connected = pw_stream_connect(frames->stream_, PW_DIRECTION_INPUT, node,
                                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1) >= 0;
    }
    pw_thread_loop_unlock(frames->loop_);
    if (!connected) return nullptr;
    return frames;
}

PipeWireFrames::~PipeWireFrames() {
    if (loop_) pw_thread_loop_stop(loop_);
    if (stream_ && held_) pw_stream_queue_buffer(stream_, held_);
    if (stream_) pw_stream_destroy(stream_);
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

std::optional<BgrxFrame> PipeWireFrames::lastFrame(std::chrono::milliseconds firstFrameLimit) {
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, firstFrameLimit, [this] { return anyArrived_ || ended_; });
    }
    pw_thread_loop_lock(loop_);
    std::optional<BgrxFrame> frame;
    if (held_ && width_ > 0 && height_ > 0) {
        const spa_data& data = held_->buffer->datas[0];
        std::size_t row = static_cast<std::size_t>(width_) * bytesPerPixel;
        std::size_t stride = data.chunk->stride > 0 ? static_cast<std::size_t>(data.chunk->stride) : row;
        std::size_t needed = stride * static_cast<std::size_t>(height_ - 1) + row;
        std::size_t offset = data.chunk->offset % data.maxsize;
        if (stride >= row && offset + needed <= data.maxsize) {
            const auto* first = static_cast<const std::uint8_t*>(data.data) + offset;
            frame = BgrxFrame{width_, height_, stride, std::vector<std::uint8_t>(first, first + needed)};
        }
    }
    pw_thread_loop_unlock(loop_);
    return frame;
}

bool PipeWireFrames::ended() {
    std::lock_guard lock(mutex_);
    return ended_;
}

}  // namespace velmo::linux_desktop
