#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "input/foreground_input_coordinator.h"
#include "input/input_messages.h"
#include "input/text_executor.h"
#include "observation/text_units.h"
#include "platform/image_file_header.h"
#include "platform/platform.h"
#include "platform/regular_file.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::size_t clipboardTextByteLimit = 65536;
constexpr std::size_t clipboardImageByteLimit = 33'554'432;
// As for text recognition: far above any screen, far below a bomb.
constexpr std::int64_t clipboardImagePixelLimit = 40'000'000;

// The names of files taken as images; what a file holds is told by its own
// bytes.
constexpr std::array<std::string_view, 7> imageExtensions{"png", "jpg", "jpeg", "tiff", "webp", "gif", "heic"};

[[noreturn]] void refuse(std::string_view message) { throw VelmoComputerUseError::invalidArgument(std::string(message)); }

std::string lowercaseExtension(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lowercased(path.substr(dot + 1));
}

// Reads at most one byte past the limit, so a huge file (or /dev/zero) is
// refused without being read whole.
std::optional<std::vector<std::uint8_t>> readLimited(const std::string& path) {
    RegularFilePrefix prefix = readRegularFilePrefix(path, clipboardImageByteLimit + 1);
    if (prefix.error != 0) return std::nullopt;
    return std::move(prefix.bytes);
}

}  // namespace

ClipboardTextResult TextExecutor::writeClipboardText(const ClipboardTextRequestPayload& payload) {
    if (isBlank(payload.text)) refuse(input_message::clipboardTextEmpty);
    if (payload.text.size() > clipboardTextByteLimit) refuse(input_message::clipboardTextTooLarge);
    auto lease = ForegroundInputCoordinator::acquire();
    Pasteboard& pasteboard = *platform().pasteboard;
    if (!pasteboard.writeText(payload.text)) throw VelmoComputerUseError::osEventFailed(std::string(input_message::clipboardTextWriteFailed));
    ClipboardTextResult result;
    result.charCount = static_cast<std::int64_t>(characterCount(payload.text));
    result.byteCount = static_cast<std::int64_t>(payload.text.size());
    result.changeCount = pasteboard.changeCount();
    result.targetSummary = targetSummary(payload.targetPid);
    return result;
}

ClipboardImageResult TextExecutor::writeClipboardImage(const ClipboardImageRequestPayload& payload) {
    std::string path = trimmedWhitespace(payload.imagePath);
    if (path.empty()) refuse(input_message::clipboardImagePathMissing);
    std::string extension = lowercaseExtension(path);
    if (std::find(imageExtensions.begin(), imageExtensions.end(), extension) == imageExtensions.end()) refuse(input_message::clipboardImageUnsupported);
    auto bytes = readLimited(path);
    if (!bytes) refuse(input_message::clipboardImageUnreadable);
    if (bytes->empty()) refuse(input_message::clipboardImageEmpty);
    if (bytes->size() > clipboardImageByteLimit) refuse(input_message::clipboardImageTooLarge);
    // Checked from the header, before any decoder sees the file: a decoder
    // allocates the whole picture first, and a few kilobytes can declare
    // gigabytes of it.
    auto header = readImageFileHeader(*bytes);
    if (!header) refuse(input_message::clipboardImageUndecodable);
    if (header->pixelCount > clipboardImagePixelLimit) refuse(input_message::clipboardImageTooLarge);
    Pasteboard& pasteboard = *platform().pasteboard;
    if (!pasteboard.decodesAsImage(*bytes, header->format)) refuse(input_message::clipboardImageUndecodable);

    auto lease = ForegroundInputCoordinator::acquire();
    if (!pasteboard.writeImage(*bytes, header->format)) throw VelmoComputerUseError::osEventFailed(std::string(input_message::clipboardImageWriteFailed));
    ClipboardImageResult result;
    result.fileExtension = extension;
    result.byteCount = static_cast<std::int64_t>(bytes->size());
    result.changeCount = pasteboard.changeCount();
    result.targetSummary = targetSummary(payload.targetPid);
    return result;
}

}  // namespace velmo
