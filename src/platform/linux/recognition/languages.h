#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::linux_desktop {

// The Tesseract model ("eng", "deu", "chi_sim") for a language identifier
// ("en", "en-US", "de", "zh-Hans"): the identifier's own row, else the row of
// its bare language, compared without regard to case ("en_GB" reads as
// "en-GB"). nullopt for a language Tesseract has no model for.
std::optional<std::string_view> tesseractLanguageCode(std::string_view identifier);

// Every identifier of the table whose model is among `installedCodes`.
std::vector<std::string> identifiersServedBy(const std::vector<std::string>& installedCodes);

}  // namespace velmo::linux_desktop
