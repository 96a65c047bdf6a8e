#include "heard_lines.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "edit_distance.h"
#include "hex_field.h"

namespace quorix {
namespace {

// Morse damage to a label seldom takes more than two edits; more would let values pass.
constexpr std::size_t kMostLabelEdits = 2;
// The parts of a split value follow each other within this long.
constexpr double kLongestSplitSeconds = 6;
// A fade in the middle of a character can part it in two ("3" heard as "E A"), one digit more.
constexpr std::size_t kDigitsASplitMayAdd = 1;

std::size_t LineIndex(BeaconLine line) {
    return static_cast<std::size_t>(line);
}

bool HoldsANonHexLetter(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return HexByteValue(c) < 0; });
}

// A letter that is no hexadecimal digit in a value is noise or a damaged digit, so a value's
// length is measured in the digits it holds.
std::size_t HexDigitCount(std::string_view word) {
    return static_cast<std::size_t>(
        std::count_if(word.begin(), word.end(), [](char c) { return HexByteValue(c) >= 0; }));
}

// The line the word labels, as sent or damaged; `expected` is the line its place suggests.
std::optional<BeaconLine> LabelOf(std::string_view word, BeaconLine expected,
                                  std::string& heardAs) {
    heardAs.clear();
    if (const std::optional<BeaconLine> exact = LineOfLabel(word)) {
        return exact;
    }
    if (!HoldsANonHexLetter(word)) {
        return std::nullopt;
    }
    std::optional<BeaconLine> best;
    std::size_t bestEdits = kMostLabelEdits + 1;
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        const std::size_t edits = EditDistance(word, kBeaconLines[k].label);
        const bool better =
            edits <= kMostLabelEdits &&
            (edits < bestEdits || (edits == bestEdits && static_cast<BeaconLine>(k) == expected));
        if (better) {
            best = static_cast<BeaconLine>(k);
            bestEdits = edits;
        }
    }
    if (best) {
        heardAs.assign(word);
    }
    return best;
}

// The line that follows `line` in the frame, QUO2 after the last.
BeaconLine Next(BeaconLine line) {
    return static_cast<BeaconLine>((LineIndex(line) + 1) % kBeaconLineCount);
}

class LineFinder {
  public:
    explicit LineFinder(std::span<const HeardWord> words) : words_(words) {}

    std::vector<HeardLine> Find() {
        for (std::size_t w = 0; w < words_.size();) {
            w = TryLine(w);
        }
        // A label heard last with no value after it was cut off by the end of what was heard
        // (the signal lost, the device gone): it carries nothing, so it makes no line.
        if (!lines_.empty() && lines_.back().value.empty() &&
            lines_.back().endValueWord >= words_.size()) {
            lines_.pop_back();
        }
        return std::move(lines_);
    }

  private:
    // Reads the line whose label may be word `w`; returns the next word to look at.
    std::size_t TryLine(std::size_t w) {
        const std::string& word = words_[w].text;
        HeardLine found{};
        std::string glued;  // a value run straight into its label
        std::optional<BeaconLine> line = LabelOf(word, Expected(w), found.heardLabel);
        const std::size_t labelLength = kBeaconLines[0].label.size();
        if (!line && word.size() > labelLength) {
            line = LineOfLabel(std::string_view(word).substr(0, labelLength));
            glued = word.substr(labelLength);
        }
        if (!line) {
            return w + 1;
        }
        found.line = *line;
        found.labelWord = w;
        found.value = glued;
        found.firstValueWord = w + 1;
        found.endValueWord = glued.empty() ? JoinValue(w + 1, *line, found.value) : w + 1;
        const std::size_t last = std::max(found.endValueWord, w + 1) - 1;
        found.time = {words_[w].startSeconds, words_[last].endSeconds};
        lines_.push_back(std::move(found));
        return std::max(lines_.back().endValueWord, w + 1);
    }

    // The line that word `w` would label by its place: the one after the line before, if
    // that one was heard just before.
    BeaconLine Expected(std::size_t w) const {
        if (lines_.empty() || lines_.back().endValueWord != w) {
            return BeaconLine::Quo2;
        }
        return Next(lines_.back().line);
    }

    bool IsLabel(std::size_t w) const {
        std::string ignored;
        return LabelOf(words_[w].text, BeaconLine::Quo2, ignored).has_value();
    }

    // Joins the value's words from `first`; returns the end of them.
    std::size_t JoinValue(std::size_t first, BeaconLine line, std::string& value) const {
        const std::size_t length = kBeaconLines[LineIndex(line)].characters;
        std::size_t w = first;
        std::size_t digits = HexDigitCount(value);
        while (w < words_.size() && !IsLabel(w)) {
            const std::size_t wordDigits = HexDigitCount(words_[w].text);
            const bool fits = digits + wordDigits <= length + kDigitsASplitMayAdd;
            const bool close = w == first || words_[w].startSeconds - words_[w - 1].endSeconds <=
                                                 kLongestSplitSeconds;
            if (w > first && !(fits && close)) {
                break;
            }
            value += words_[w].text;
            digits += wordDigits;
            ++w;
            if (digits >= length) {
                break;
            }
        }
        return w;
    }

    std::span<const HeardWord> words_;
    std::vector<HeardLine> lines_;
};

}  // namespace

std::vector<HeardLine> FindHeardLines(std::span<const HeardWord> words) {
    return LineFinder(words).Find();
}

}  // namespace quorix
