#pragma once

// The in-memory desktop the tests build their world in. Each fake service
// has hooks that real backends lack (set the trust, script the text engine,
// move the clock) and records what the service asked of it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fake/fake_accessibility.h"
#include "fake/fake_harness_window.h"
#include "fake/fake_workspace.h"
#include "platform/platform.h"

namespace velmo::fake {

class FakeEventPosting final : public EventPosting {
public:
    void setScreenCaptureAllowed(bool allowed) { screenCaptureAllowed_ = allowed; }
    void setSecondsSinceLastInput(double seconds) { idleSeconds_ = seconds; }
    std::vector<MouseEvent> mouseEvents() const;
    // Mouse posts from this one on (counting from 0) fail and record nothing.
    void failMouseEventsFrom(std::size_t index) { failMouseEventsFrom_ = index; }
    std::vector<KeyEvent> keyEvents() const;
    // Key posts from this one on (counting from 0) fail and record nothing.
    void failKeyEventsFrom(std::size_t index) { failKeyEventsFrom_ = index; }
    // Runs after every recorded key event, for instance to change the frontmost application.
    void setKeyPostHook(std::function<void(const KeyEvent&)> hook);
    // The process each recorded key event was aimed at; none for session-wide posts.
    std::vector<std::optional<pid_t>> keyEventTargets() const;

    bool postMouseEvent(const MouseEvent& event) override;
    bool postKeyEvent(const KeyEvent& event) override;
    bool postKeyEventToProcess(pid_t pid, const KeyEvent& event) override;
    double secondsSinceLastInput(InputEventKind) override { return idleSeconds_; }
    bool screenCaptureAllowed() override { return screenCaptureAllowed_; }
    // The fake desktop holds nothing down.
    void releaseHeldInput() override {}

private:
    mutable std::mutex mutex_;
    std::vector<MouseEvent> mouseEvents_;
    std::vector<KeyEvent> keyEvents_;
    std::atomic<std::size_t> failMouseEventsFrom_{SIZE_MAX};
    std::size_t mouseAttempts_ = 0;
    std::atomic<std::size_t> failKeyEventsFrom_{SIZE_MAX};
    std::size_t keyAttempts_ = 0;
    std::function<void(const KeyEvent&)> keyPostHook_;
    std::vector<std::optional<pid_t>> keyEventTargets_;
    bool recordKey(std::optional<pid_t> target, const KeyEvent& event);
    std::atomic<bool> screenCaptureAllowed_{true};
    std::atomic<double> idleSeconds_{1000.0};
};

class FakePasteboard final : public Pasteboard {
public:
    std::vector<std::string> writtenTexts() const;
    std::vector<ImageFileFormat> writtenImageFormats() const;
    // The formats the service asked to decode images as, in order.
    std::vector<ImageFileFormat> decodedImageFormats() const;
    // Whether images decode (by default they do).
    void setDecodes(bool decodes) { decodes_ = decodes; }

    bool writeText(const std::string& utf8Text) override;
    bool decodesAsImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) override;
    bool writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) override;
    std::int64_t changeCount() override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<ImageFileFormat> imageFormats_;
    std::vector<ImageFileFormat> decodedFormats_;
    std::atomic<bool> decodes_{true};
    std::int64_t changeCount_ = 0;
};

// An image the fake "decodes": the bytes it was given, and the size a PNG
// header states.
class FakeDecodedImage final : public DecodedImage {
public:
    FakeDecodedImage(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height)
        : bytes_(std::move(bytes)), width_(width), height_(height) {}

    std::int64_t width() const override { return width_; }
    std::int64_t height() const override { return height_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t width_;
    std::int64_t height_;
};

// Decodes any bytes that begin with a PNG signature and header; answers
// recognition with whatever the test scripted (by default no text at all),
// handing the script the bytes the image was decoded from.
class FakeTextEngine final : public TextEngine {
public:
    using Script = std::function<RecognitionOutcome(const std::vector<std::uint8_t>&, RecognitionLevel, const std::vector<std::string>&)>;

    void setScript(Script script);
    void setSupportedLanguages(RecognitionLevel level, std::vector<std::string> languages);

    std::unique_ptr<DecodedImage> decodeImage(const std::vector<std::uint8_t>& encodedImage) override;
    std::optional<std::vector<std::string>> supportedLanguages(RecognitionLevel level) override;
    RecognitionOutcome recognize(const DecodedImage& image, RecognitionLevel level, const std::vector<std::string>& languages) override;

private:
    std::mutex mutex_;
    Script script_;
    std::map<RecognitionLevel, std::vector<std::string>> languages_{{RecognitionLevel::accurate, {"en-US"}}, {RecognitionLevel::fast, {"en-US"}}};
};

// A main thread of its own that runs posted work in order.
class FakeMainThread final : public MainThread {
public:
    FakeMainThread();
    ~FakeMainThread() override;

    bool isCurrent() override { return std::this_thread::get_id() == thread_.get_id(); }
    void post(std::function<void()> work) override;
    void runLoop() override {}

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Time stands still until a test moves it.
class FakeClock final : public Clock {
public:
    void advance(double seconds);
    double now() override;
    double monotonicNow() override;
    void sleep(double seconds) override { advance(seconds); }

private:
    std::mutex mutex_;
    double now_ = 1'800'000'000.0;
    double monotonic_ = 1000.0;
};

// The monitors a test sets; none until it does.
class FakeMonitors final : public Monitors {
public:
    void setMonitors(std::vector<Monitor> monitors) {
        std::lock_guard lock(mutex_);
        monitors_ = std::move(monitors);
    }
    std::vector<Monitor> monitors() override {
        std::lock_guard lock(mutex_);
        return monitors_;
    }

private:
    std::mutex mutex_;
    std::vector<Monitor> monitors_;
};

// Builds the fake platform, installs it for the process and keeps typed
// pointers to its parts for the test's hooks.
struct FakeDesktop {
    FakeAccessibility* accessibility = nullptr;
    FakeEventPosting* events = nullptr;
    FakeWorkspace* workspace = nullptr;
    FakePasteboard* pasteboard = nullptr;
    FakeTextEngine* textEngine = nullptr;
    FakeMainThread* mainThread = nullptr;
    FakeClock* clock = nullptr;
    FakeHarnessWindow* harnessWindow = nullptr;
    FakeMonitors* monitors = nullptr;

    static FakeDesktop install();
};

}  // namespace velmo::fake
