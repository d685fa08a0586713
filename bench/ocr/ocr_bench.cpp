// Text recognition benchmark: both levels of the engine against the
// tesseract command-line tool on the same screenshot-like images, in one
// invocation, so the figures are ratios that hold on any machine.
//
//   velmo-bench-ocr [IMAGE_DIR]   (default: the images bench.cmake draws)
//
// Character error rate: edit distance between the text read (regions in
// reading order) and the known text, over the known text's length, both with
// whitespace runs collapsed. Time: wall time per image, decoding included;
// the engine is warm (one untimed pass first), the command line starts
// afresh for every image as it does for its users.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ocr/region_order.h"
#include "ocr/region_text.h"
#include "platform/linux/recognition/languages.h"
#include "platform/linux/recognition/text_engine.h"

// Runs every sample through a warm in-process engine at two levels and through a spawned tool,
// then prints error rates, times and their ratios. Whichever route read the text, it is sorted,
// normalised and compared with the truth by the same helpers, and the sums gather in one Score per
// route. The environment declared here is handed to the spawned tool, so the engine has to be
// created before the first spawn for its setting to reach the tool.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using velmo::RecognitionLevel;
using velmo::TextRecognitionRegion;

// Time is summed over all these passes, but errors are counted in the first pass alone.
constexpr int timedPasses = 2;
constexpr std::int64_t unlimitedLength = 100'000;

struct Sample {
    std::string imagePath;
    std::string language;  // "en", "de"
    // The contents of the truth file, not its path.
    std::string truth;
    int pixelSize = 0;     // of the UI text
};

// Text sizes reported apart: small UI text is where the levels differ.
struct SizeBand {
    // Also serves as the key into the per-band map of Score.
    const char* name;
    int smallest;
    int largest;
};

// Both ends are inclusive and the bands leave gaps: a 17 px sample counts towards the overall rate
// but towards no band.
constexpr SizeBand sizeBands[] = {{"9-12 px", 9, 12}, {"13-16 px", 13, 16}, {"18-24 px", 18, 24}};

// Keeps sums rather than rates, so long texts weigh more than short ones: 2 errors in 10
// characters plus 0 in 90 give 2 %, where averaging the two rates would give 10 %.
struct Score {
    double characterErrors = 0;
    double truthCharacters = 0;
    double seconds = 0;
    int images = 0;
    // In each pair, first is the errors and second the truth characters.
    std::map<std::string, std::pair<double, double>> errorsAndCharactersByBand;

    // Meaningful once some truth text has been counted, since the divisor starts at zero.
    double errorRate() const { return characterErrors / truthCharacters; }
    // A band that no sample fell into reads as 0, so a printed 0.00 % can mean no images as well
    // as no errors.
    double bandErrorRate(const std::string& band) const {
        auto found = errorsAndCharactersByBand.find(band);
        return found == errorsAndCharactersByBand.end() ? 0 : found->second.first / found->second.second;
    }
    double millisecondsPerImage() const { return 1000 * seconds / images; }
};

// A file that cannot be opened gives an empty string rather than an error. A missing manifest
// therefore yields no samples, which main reports.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reads one sample per manifest row, with the tab-separated columns in the order image, language,
// truth file, pixel size. A size that is missing or not a number becomes 0 and so falls into no
// band.
std::vector<Sample> loadSamples(const std::string& directory) {
    std::vector<Sample> samples;
    std::istringstream manifest(readFile(directory + "/manifest.tsv"));
    for (std::string row; std::getline(manifest, row);) {
        std::istringstream fields(row);
        std::string image, language, truth, size;
        std::getline(fields, image, '\t');
        std::getline(fields, language, '\t');
        std::getline(fields, truth, '\t');
        std::getline(fields, size, '\t');
        samples.push_back({directory + "/" + image, language, readFile(directory + "/" + truth), std::atoi(size.c_str())});
    }
    // Grouped by language, as a client that keeps to one language sends them.
    std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.language < b.language; });
    return samples;
}

// Decodes UTF-8 so that an accented letter counts as one character in the edit distance, not as
// two bytes.
std::u32string codePoints(const std::string& utf8) {
    std::u32string result;
    for (std::size_t index = 0; index < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[index]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves the payload bits of the lead byte: for length 2 the mask is 0x1F. The
        // bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9, which is é.
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        // The bound on the index keeps a sequence cut off at the end of the text from reading past
        // it.
        for (int next = 1; next < length && index + next < utf8.size(); ++next) value = (value << 6) | (utf8[index + next] & 0x3F);
        result.push_back(value);
        index += length;
    }
    return result;
}

// Levenshtein distance keeping two rows of the table instead of all of it. At the start of a row,
// previous[column] holds the cost of turning the first row - 1 characters of from into the first
// column characters of to.
std::size_t editDistance(const std::u32string& from, const std::u32string& to) {
    std::vector<std::size_t> previous(to.size() + 1), current(to.size() + 1);
    // Reaching a prefix of to from nothing takes one insertion per character.
    for (std::size_t column = 0; column <= to.size(); ++column) previous[column] = column;
    for (std::size_t row = 1; row <= from.size(); ++row) {
        current[0] = row;
        for (std::size_t column = 1; column <= to.size(); ++column) {
            std::size_t substitution = previous[column - 1] + (from[row - 1] == to[column - 1] ? 0 : 1);
            // The other two choices drop a character of from (the cell above) or insert one of to
            // (the cell to the left).
            current[column] = std::min({substitution, previous[column] + 1, current[column - 1] + 1});
        }
        // The finished row becomes previous, which is why the result is read from there after the
        // last swap. With an empty from the loop never runs and the result is the length of to.
        std::swap(previous, current);
    }
    return previous[to.size()];
}

// Applied to the truth and to the text read alike, so a whitespace difference that regionText
// removes does not count as an error. Text for which it returns nothing is compared as an empty
// string.
std::string normalised(const std::string& text) { return velmo::regionText(text, unlimitedLength).value_or(""); }

// Divides nothing yet: errors and truth length are added to the totals and to the matching band.
// Surplus text counts as insertions, so errors can outnumber the truth's characters and the rate
// can exceed 100 %.
void addErrors(Score& score, const std::string& read, const Sample& sample) {
    std::u32string expected = codePoints(normalised(sample.truth));
    auto errors = static_cast<double>(editDistance(codePoints(normalised(read)), expected));
    auto characters = static_cast<double>(expected.size());
    score.characterErrors += errors;
    score.truthCharacters += characters;
    for (const SizeBand& band : sizeBands) {
        if (sample.pixelSize < band.smallest || sample.pixelSize > band.largest) continue;
        // The first sample of a band creates its entry with both sums at zero; the bindings are
        // references into the map, so the additions below update it in place.
        auto& [bandErrors, bandCharacters] = score.errorsAndCharactersByBand[band.name];
        bandErrors += errors;
        bandCharacters += characters;
    }
}

// Takes the regions by value because it sorts them. The newline keeps the last word of one region
// from running into the first of the next.
std::string readingOrderText(std::vector<TextRecognitionRegion> regions) {
    velmo::sortInReadingOrder(regions);
    std::string text;
    for (const auto& region : regions) text += region.text + "\n";
    return text;
}

// --- the engine, one level -------------------------------------------------

std::string engineText(velmo::TextEngine& engine, const Sample& sample, RecognitionLevel level) {
    std::string bytes = readFile(sample.imagePath);
    auto image = engine.decodeImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    velmo::RecognitionOutcome outcome = engine.recognize(*image, level, {sample.language});
    // A failure is reported but does not stop the run: the lines that did arrive are still scored,
    // and text that is missing counts as errors.
    if (outcome.failure) std::fprintf(stderr, "%s: %s\n", sample.imagePath.c_str(), outcome.failure->description.c_str());
    std::vector<TextRecognitionRegion> regions;
    for (const auto& line : outcome.lines) {
        auto text = velmo::regionText(line.text, unlimitedLength);
        const auto& box = line.normalizedBox;
        // Lines for which regionText returns nothing are left out.
        if (text) regions.push_back({*text, line.confidence, {box.origin.x, box.origin.y, box.size.width, box.size.height}});
    }
    return readingOrderText(std::move(regions));
}

Score scoreEngine(velmo::TextEngine& engine, const std::vector<Sample>& samples, RecognitionLevel level) {
    for (const Sample& sample : samples) engineText(engine, sample, level);  // warm up: models loaded, caches filled
    Score score;
    for (int pass = 0; pass < timedPasses; ++pass) {
        for (const Sample& sample : samples) {
            auto start = Clock::now();
            std::string read = engineText(engine, sample, level);
            score.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++score.images;
            // Scoring happens after the clock has been read, so the edit distance adds nothing to
            // the time.
            if (pass == 0) addErrors(score, read, sample);
        }
    }
    return score;
}

// --- the command-line tool -------------------------------------------------

std::string commandOutput(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // Without a pipe there is no output to collect, and the caller sees the same empty string as
    // for a tool that printed nothing.
    if (::pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child in the order they are added: its standard output becomes the
    // pipe's write end, it drops the read end, and its error output is discarded.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers refer to the strings in arguments, which outlive the spawn; the const_cast is
    // needed because posix_spawnp takes pointers to non-const characters.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    // Nonzero means that no child was started, so the read loop and the wait below are both
    // skipped.
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's copy of the write end has to be closed before reading starts; while it stayed
    // open, read would never report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    // Reads to the end before waiting for the child: a child with more output than the pipe can
    // hold would block on writing and never exit.
    for (ssize_t count; spawned == 0 && (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0) ::waitpid(child, &status, 0);
    return output;
}

struct TsvLine {
    std::string text;
    // The extreme starting values let the first word's edges win every min and max.
    int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
};

// Words of the tool's TSV grouped into its lines, with each line's box, put
// in the same reading order as the service's regions.
std::string commandLineText(const Sample& sample, int width, int height) {
    // A language without a tesseract code falls back to English.
    std::string language(velmo::linux_desktop::tesseractLanguageCode(sample.language).value_or("eng"));
    std::istringstream rows(commandOutput({"tesseract", sample.imagePath, "stdout", "-l", language, "tsv"}));
    // The key is page, block, paragraph and line, so words of the same line meet in one entry.
    std::map<std::tuple<int, int, int, int>, TsvLine> lines;
    std::string row;
    std::getline(rows, row);  // header
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        int level = 0, page = 0, block = 0, paragraph = 0, line = 0, word = 0, left = 0, top = 0, boxWidth = 0, boxHeight = 0;
        double confidence = 0;
        fields >> level >> page >> block >> paragraph >> line >> word >> left >> top >> boxWidth >> boxHeight >> confidence;
        std::string text;
        // Skips the tab before the text column and takes the rest of the row. A row without text
        // leaves the string empty.
        std::getline(fields >> std::ws, text);
        // Level 5 rows are words; the lower levels describe pages, blocks, paragraphs and lines
        // and carry no text.
        if (level != 5 || text.empty()) continue;
        TsvLine& entry = lines[{page, block, paragraph, line}];
        entry.text += (entry.text.empty() ? "" : " ") + text;
        entry.left = std::min(entry.left, left);
        entry.top = std::min(entry.top, top);
        entry.right = std::max(entry.right, left + boxWidth);
        entry.bottom = std::max(entry.bottom, top + boxHeight);
    }
    std::vector<TextRecognitionRegion> regions;
    for (const auto& [key, line] : lines) {
        double w = width, h = height;
        // Converts pixel boxes measured from the top into fractions measured from the bottom. In
        // an image 100 pixels high, a line from top 10 to bottom 30 gets y = (100 - 30) / 100 =
        // 0.7 and height 0.2. The confidence is a fixed 1.
        regions.push_back({line.text, 1, {line.left / w, (h - line.bottom) / h, (line.right - line.left) / w, (line.bottom - line.top) / h}});
    }
    return readingOrderText(std::move(regions));
}

// There is no warm-up pass here. The image is decoded before the clock starts, just to learn its
// size; the tool's own loading of the file falls within the timed part.
Score scoreCommandLine(velmo::TextEngine& engine, const std::vector<Sample>& samples) {
    Score score;
    for (int pass = 0; pass < timedPasses; ++pass) {
        for (const Sample& sample : samples) {
            std::string bytes = readFile(sample.imagePath);
            auto image = engine.decodeImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            auto start = Clock::now();
            std::string read = commandLineText(sample, static_cast<int>(image->width()), static_cast<int>(image->height()));
            score.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++score.images;
            if (pass == 0) addErrors(score, read, sample);
        }
    }
    return score;
}

// The error rates are fractions and are multiplied by 100 for printing.
void printRow(const char* name, const Score& score) {
    std::printf("  %-26s CER %6.2f %%   %7.1f ms/image   CER by text size:", name, 100 * score.errorRate(), score.millisecondsPerImage());
    for (const SizeBand& band : sizeBands) std::printf("  %s %5.2f %%", band.name, 100 * score.bandErrorRate(band.name));
    std::printf("\n");
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    std::string directory = argc > 1 ? argv[1] : VELMO_OCR_BENCH_IMAGES;
    std::vector<Sample> samples = loadSamples(directory);
    if (samples.empty()) {
        std::fprintf(stderr, "no images in %s (manifest.tsv)\n", directory.c_str());
        return 1;
    }
    // Creating the engine sets OMP_THREAD_LIMIT=1 and the command-line tool
    // inherits it: with OpenMP's default threads it ran several times slower
    // on a two-core machine with other work, its spinning threads competing
    // for the cores, so one thread is its fair (faster) setting.
    auto engine = velmo::linux_desktop::makeTesseractTextEngine();

    Score accurate = scoreEngine(*engine, samples, RecognitionLevel::accurate);
    Score fast = scoreEngine(*engine, samples, RecognitionLevel::fast);
    Score commandLine = scoreCommandLine(*engine, samples);

    std::printf("text recognition on %zu screenshot-like images (%s), %d timed passes; OMP_THREAD_LIMIT=1 for all\n", samples.size(),
                directory.c_str(), timedPasses);
    printRow("tesseract (accurate)", accurate);
    printRow("tesseract_fast (fast)", fast);
    printRow("tesseract command line", commandLine);
    // Ratios below 1 favour the engine's accurate level over the command-line tool, in errors as
    // in time.
    double errorRatio = accurate.errorRate() / commandLine.errorRate();
    double timeRatio = accurate.millisecondsPerImage() / commandLine.millisecondsPerImage();
    // Here the slower level is the numerator, so larger is better: 40 ms against 16 ms is a
    // speed-up of 2.5.
    double speedUp = accurate.millisecondsPerImage() / fast.millisecondsPerImage();
    std::printf("  accurate CER / command-line CER:   %.2f  (aim <= 1.00: %s)\n", errorRatio, verdict(errorRatio <= 1.0));
    std::printf("  accurate time / command-line time: %.2f  (aim <= 0.50: %s)\n", timeRatio, verdict(timeRatio <= 0.5));
    std::printf("  fast speed-up over accurate:       %.2fx (aim >= 2.00x: %s)\n", speedUp, verdict(speedUp >= 2.0));
    std::printf("  fast CER / accurate CER:           %.2f\n", fast.errorRate() / accurate.errorRate());
    return 0;
}
