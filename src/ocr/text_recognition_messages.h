#pragma once

#include <string_view>

// The fixed texts of text recognition: what clients read in errors and
// results, and the marker by which an engine failure to read an image is
// recognised. Used exactly as they stand.
namespace velmo::text_recognition_text {

inline constexpr std::string_view missingImage = "OCR payload requires pngPath or pngBase64.";
inline constexpr std::string_view invalidBase64 = "OCR payload pngBase64 is not valid base64.";
inline constexpr std::string_view emptyOrTooLarge = "OCR image payload is empty or too large.";
inline constexpr std::string_view unreadableImage = "OCR payload is not a readable PNG image.";
inline constexpr std::string_view fastLevelCannotServeLanguages =
    "Vision accurate text recognition needs recovery; the fast model does not support the requested languages.";
inline constexpr std::string_view fastLevelDidNotRecover = "Vision text recognition did not recover with the fast model.";

// Followed by the path; the system's description of the failure follows.
inline constexpr std::string_view imageFileUnreadable = "Cannot read the image file ";

inline constexpr std::string_view completedStatus = "completed";
inline constexpr std::string_view accurateEngineName = "tesseract";
inline constexpr std::string_view fastEngineName = "tesseract_fast";

}  // namespace velmo::text_recognition_text
