/*
 * Obtains the bytes of the image to recognise from a file path or, failing that, from base64 text
 * in the payload. The path takes precedence, and once it is non-blank a read failure is thrown
 * rather than covered up by trying the base64.
 */
#include "ocr/recognition_image_bytes.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "ocr/strict_base64.h"
#include "ocr/text_recognition_limits.h"
#include "ocr/text_recognition_messages.h"
#include "ocr/unicode_white_space.h"
#include "platform/regular_file.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

[[noreturn]] void throwReadFailure(const std::string& path, int error) {
    // The generic category turns the errno value into its description, which what() appends after
    // the message and path.
    throw std::system_error(error, std::generic_category(), std::string(text_recognition_text::imageFileUnreadable) + path);
}

std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t limit) {
    RegularFilePrefix prefix = readRegularFilePrefix(path, limit);
    if (prefix.error != 0) throwReadFailure(path, prefix.error);
    return std::move(prefix.bytes);
}

}  // namespace

std::vector<std::uint8_t> recognitionImageBytes(const TextRecognitionPayload& payload) {
    if (payload.pngPath) {
        std::string_view path = trimUnicodeWhiteSpace(*payload.pngPath);
        // A path of nothing but whitespace counts as absent and lets the base64 be used.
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
