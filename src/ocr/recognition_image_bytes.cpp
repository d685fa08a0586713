#include "ocr/recognition_image_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "ocr/strict_base64.h"
#include "ocr/text_recognition_limits.h"
#include "ocr/text_recognition_messages.h"
#include "ocr/unicode_white_space.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }

private:
    int descriptor_;
};

[[noreturn]] void throwReadFailure(const std::string& path, int error) {
    throw std::system_error(error, std::generic_category(), std::string(text_recognition_text::imageFileUnreadable) + path);
}

[[noreturn]] void throwReadFailure(const std::string& path) { throwReadFailure(path, errno); }

std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t limit) {
    // NOTE: the system would read the path only up to a NUL character and
    // open another file than the one named.
    if (path.find('\0') != std::string::npos) throwReadFailure(path, EINVAL);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throwReadFailure(path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64 * 1024];
    while (bytes.size() < limit) {
        ssize_t count = ::read(file.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throwReadFailure(path);
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> recognitionImageBytes(const TextRecognitionPayload& payload) {
    if (payload.pngPath) {
        std::string_view path = trimUnicodeWhiteSpace(*payload.pngPath);
        if (!path.empty()) return readFilePrefix(std::string(path), text_recognition_limit::imageBytes + 1);
    }
    if (payload.pngBase64) {
        auto bytes = decodeStrictBase64(*payload.pngBase64);
        if (!bytes) throw VelmoComputerUseError::invalidArgument(std::string(text_recognition_text::invalidBase64));
        return std::move(*bytes);
    }
    throw VelmoComputerUseError::invalidArgument(std::string(text_recognition_text::missingImage));
}

}  // namespace velmo
