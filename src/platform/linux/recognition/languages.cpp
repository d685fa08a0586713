/*
 * Maps language identifiers to Tesseract model codes and back through one constant table. The
 * forward lookup tries the whole identifier first and then the part before its first separator,
 * both times through the same tolerant comparison. The reverse lookup walks the table and keeps
 * the rows whose code is installed, so its result follows table order. The codes handed out view
 * string literals, so they stay valid after the caller's identifier is gone.
 */
#include "platform/linux/recognition/languages.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmo::linux_desktop {

namespace {

struct LanguageRow {
    std::string_view identifier;
    std::string_view code;
};

// Bare languages, and the regional identifiers clients commonly send; a
// regional identifier not listed is served by its bare language's row.
constexpr std::array languageTable{
    LanguageRow{"en", "eng"},      LanguageRow{"en-US", "eng"},      LanguageRow{"en-GB", "eng"},      LanguageRow{"en-AU", "eng"},
    LanguageRow{"en-CA", "eng"},   LanguageRow{"de", "deu"},         LanguageRow{"de-DE", "deu"},      LanguageRow{"de-AT", "deu"},
    LanguageRow{"de-CH", "deu"},   LanguageRow{"fr", "fra"},         LanguageRow{"fr-FR", "fra"},      LanguageRow{"fr-CA", "fra"},
    LanguageRow{"es", "spa"},      LanguageRow{"es-ES", "spa"},      LanguageRow{"es-MX", "spa"},      LanguageRow{"it", "ita"},
    LanguageRow{"it-IT", "ita"},   LanguageRow{"pt", "por"},         LanguageRow{"pt-BR", "por"},      LanguageRow{"pt-PT", "por"},
    LanguageRow{"nl", "nld"},      LanguageRow{"nl-NL", "nld"},      LanguageRow{"sv", "swe"},         LanguageRow{"da", "dan"},
    LanguageRow{"nb", "nor"},      LanguageRow{"no", "nor"},         LanguageRow{"fi", "fin"},         LanguageRow{"pl", "pol"},
    LanguageRow{"cs", "ces"},      LanguageRow{"sk", "slk"},         LanguageRow{"hu", "hun"},         LanguageRow{"ro", "ron"},
    LanguageRow{"tr", "tur"},      LanguageRow{"ru", "rus"},         LanguageRow{"uk", "ukr"},         LanguageRow{"el", "ell"},
    LanguageRow{"he", "heb"},      LanguageRow{"ar", "ara"},         LanguageRow{"vi", "vie"},         LanguageRow{"th", "tha"},
    LanguageRow{"id", "ind"},      LanguageRow{"ja", "jpn"},         LanguageRow{"ko", "kor"},         LanguageRow{"zh", "chi_sim"},
    LanguageRow{"zh-Hans", "chi_sim"}, LanguageRow{"zh-CN", "chi_sim"}, LanguageRow{"zh-Hant", "chi_tra"}, LanguageRow{"zh-TW", "chi_tra"},
};

bool sameIdentifier(std::string_view first, std::string_view second) {
    auto canonical = [](char character) {
        // The cast to unsigned char comes first because std::tolower is undefined for negative
        // values other than EOF, which a non-ASCII byte can be where char is signed.
        return character == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    };
    // The sizes must be compared first: this form of std::equal reads as many characters from the
    // second range as the first one has.
    return first.size() == second.size() && std::equal(first.begin(), first.end(), second.begin(),
                                                       [&](char a, char b) { return canonical(a) == canonical(b); });
}

std::optional<std::string_view> rowCode(std::string_view identifier) {
    auto row = std::find_if(languageTable.begin(), languageTable.end(), [&](const LanguageRow& candidate) { return sameIdentifier(candidate.identifier, identifier); });
    if (row == languageTable.end()) return std::nullopt;
    return row->code;
}

}  // namespace

std::optional<std::string_view> tesseractLanguageCode(std::string_view identifier) {
    // The full identifier has to go first: "zh-TW" has its own row and gives "chi_tra", while its
    // bare "zh" would give "chi_sim".
    if (auto code = rowCode(identifier)) return code;
    std::size_t separator = identifier.find_first_of("-_");
    if (separator == std::string_view::npos) return std::nullopt;
    // "fr_BE" has no row, so it is cut at index 2 and "fr" gives "fra".
    return rowCode(identifier.substr(0, separator));
}

std::vector<std::string> identifiersServedBy(const std::vector<std::string>& installedCodes) {
    std::vector<std::string> identifiers;
    // Looping over the table rather than the installed codes means a code listed twice adds no
    // duplicates, while "nor" alone yields both "nb" and "no".
    for (const LanguageRow& row : languageTable) {
        if (std::find(installedCodes.begin(), installedCodes.end(), row.code) != installedCodes.end()) identifiers.emplace_back(row.identifier);
    }
    return identifiers;
}

}  // namespace velmo::linux_desktop
