#include "fake/fake_desktop.h"

#include <algorithm>
#include <iterator>

namespace velmo::fake {

std::vector<MouseEvent> FakeEventPosting::mouseEvents() const {
    std::lock_guard lock(mutex_);
    return mouseEvents_;
}

std::vector<KeyEvent> FakeEventPosting::keyEvents() const {
    std::lock_guard lock(mutex_);
    return keyEvents_;
}

bool FakeEventPosting::postMouseEvent(const MouseEvent& event) {
    std::lock_guard lock(mutex_);
    // Every attempt counts, failed ones included. With a limit of 2, posts 0 and 1 are recorded
    // and all later ones fail.
    if (mouseAttempts_++ >= failMouseEventsFrom_) return false;
    mouseEvents_.push_back(event);
    return true;
}

// Session-wide and per-process posts both come through here, so they share one attempt counter and
// one failure limit.
bool FakeEventPosting::recordKey(std::optional<pid_t> target, const KeyEvent& event) {
    std::function<void(const KeyEvent&)> hook;
    {
        std::lock_guard lock(mutex_);
        if (keyAttempts_++ >= failKeyEventsFrom_) return false;
        keyEvents_.push_back(event);
        // Grows in step with keyEvents_, so the same index in both lists belongs to the same
        // event.
        keyEventTargets_.push_back(target);
        hook = keyPostHook_;
    }
    // Called after the event is recorded and the lock released, so the hook can already see it in
    // keyEvents(). Failed posts do not get this far.
    if (hook) hook(event);
    return true;
}

bool FakeEventPosting::postKeyEvent(const KeyEvent& event) { return recordKey(std::nullopt, event); }

bool FakeEventPosting::postKeyEventToProcess(pid_t pid, const KeyEvent& event) { return recordKey(pid, event); }

void FakeEventPosting::setKeyPostHook(std::function<void(const KeyEvent&)> hook) {
    std::lock_guard lock(mutex_);
    keyPostHook_ = std::move(hook);
}

std::vector<std::optional<pid_t>> FakeEventPosting::keyEventTargets() const {
    std::lock_guard lock(mutex_);
    return keyEventTargets_;
}

std::vector<std::string> FakePasteboard::writtenTexts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

bool FakePasteboard::writeText(const std::string& utf8Text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(utf8Text);
    // Text and image writes raise the same counter, so one of each moves it from 0 to 2.
    ++changeCount_;
    return true;
}

std::vector<ImageFileFormat> FakePasteboard::writtenImageFormats() const {
    std::lock_guard lock(mutex_);
    return imageFormats_;
}

std::vector<ImageFileFormat> FakePasteboard::decodedImageFormats() const {
    std::lock_guard lock(mutex_);
    return decodedFormats_;
}

bool FakePasteboard::decodesAsImage(const std::vector<std::uint8_t>&, ImageFileFormat format) {
    std::lock_guard lock(mutex_);
    decodedFormats_.push_back(format);
    // The answer is the test's flag, whatever the bytes are. Nothing is written, so the change
    // count stays as it is.
    return decodes_;
}

bool FakePasteboard::writeImage(const std::vector<std::uint8_t>&, ImageFileFormat format) {
    std::lock_guard lock(mutex_);
    imageFormats_.push_back(format);
    ++changeCount_;
    return true;
}

std::int64_t FakePasteboard::changeCount() {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

void FakeTextEngine::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void FakeTextEngine::setSupportedLanguages(RecognitionLevel level, std::vector<std::string> languages) {
    std::lock_guard lock(mutex_);
    // Replaces the list of this level only; the other level keeps its own.
    languages_[level] = std::move(languages);
}

namespace {

constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t pngHeaderEnd = 24;  // signature, IHDR length and type, width, height

// The caller must make sure that four bytes follow from offset. Each byte is widened before the
// shift, so a high first byte cannot turn the result negative. Bytes 0, 0, 2, 248 give 2 * 256 +
// 248 = 760.
std::int64_t bigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return (std::int64_t{bytes[offset]} << 24) | (std::int64_t{bytes[offset + 1]} << 16) | (std::int64_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

}  // namespace

std::unique_ptr<DecodedImage> FakeTextEngine::decodeImage(const std::vector<std::uint8_t>& encodedImage) {
    // The size is checked first, which keeps both the signature comparison and the reads up to
    // byte 23 within the buffer.
    if (encodedImage.size() < pngHeaderEnd || !std::equal(std::begin(pngSignature), std::end(pngSignature), encodedImage.begin())) return nullptr;
    // Width is at byte 16 and height at byte 20. The pixel data is not looked at, so a bare
    // 24-byte header is enough for a test image.
    return std::make_unique<FakeDecodedImage>(encodedImage, bigEndian32(encodedImage, 16), bigEndian32(encodedImage, 20));
}

std::optional<std::vector<std::string>> FakeTextEngine::supportedLanguages(RecognitionLevel level) {
    std::lock_guard lock(mutex_);
    // A level without an entry gets an empty list, so this fake does not return nullopt.
    return languages_[level];
}

RecognitionOutcome FakeTextEngine::recognize(const DecodedImage& image, RecognitionLevel level, const std::vector<std::string>& languages) {
    Script script;
    {
        std::lock_guard lock(mutex_);
        script = script_;
    }
    if (!script) return {};
    // The cast is unchecked, so the image must be one that decodeImage of this fake returned.
    return script(static_cast<const FakeDecodedImage&>(image).bytes(), level, languages);
}

FakeMainThread::FakeMainThread() {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (true) {
            // The condition is tested before sleeping, so work posted before the thread gets here
            // is not missed.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue after the wait means that the thread is stopping. Testing the queue
            // and not the flag lets work that is already queued finish first.
            if (queue_.empty()) return;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            // Released while the work runs, so that the work itself can post more without a
            // deadlock.
            lock.unlock();
            work();
            lock.lock();
        }
    });
}

FakeMainThread::~FakeMainThread() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the change cannot fall between the worker's test of the
        // condition and its sleep, where the wake-up would be lost.
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits for the remaining work. A thread cannot join itself, so the object must not be
    // destroyed from work that it runs.
    thread_.join();
}

void FakeMainThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    // Both clocks move together under one lock. sleep() ends up here, so sleeping 0.5 from 1000.0
    // gives 1000.5 at once.
    now_ += seconds;
    monotonic_ += seconds;
}

double FakeClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

double FakeClock::monotonicNow() {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

FakeDesktop FakeDesktop::install() {
    auto platform = std::make_unique<Platform>();
    FakeDesktop desktop;
    auto accessibility = std::make_unique<FakeAccessibility>();
    auto events = std::make_unique<FakeEventPosting>();
    auto workspace = std::make_unique<FakeWorkspace>();
    auto pasteboard = std::make_unique<FakePasteboard>();
    auto textEngine = std::make_unique<FakeTextEngine>();
    auto mainThread = std::make_unique<FakeMainThread>();
    auto clock = std::make_unique<FakeClock>();
    auto harnessWindow = std::make_unique<FakeHarnessWindow>();
    desktop = {accessibility.get(), events.get(), workspace.get(), pasteboard.get(), textEngine.get(), mainThread.get(), clock.get(), harnessWindow.get()};
    platform->accessibility = std::move(accessibility);
    platform->events = std::move(events);
    platform->workspace = std::move(workspace);
    platform->pasteboard = std::move(pasteboard);
    platform->textEngine = std::move(textEngine);
    platform->mainThread = std::move(mainThread);
    platform->clock = std::move(clock);
    platform->harnessWindow = std::move(harnessWindow);
    auto monitors = std::make_unique<FakeMonitors>();
    desktop.monitors = monitors.get();
    platform->monitors = std::move(monitors);
    installPlatform(std::move(platform));
    return desktop;
}

}  // namespace velmo::fake
