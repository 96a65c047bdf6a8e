#include "morse_lattice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "morse_code.h"

namespace quorix::dsp {
namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();
constexpr double kCharacterPenalty = 1.5;    // keeps noise from reading as E or T
constexpr double kPunctuationPenalty = 2.0;  // rare in a beacon
constexpr double kLineLengthPenalty = 6.0;   // a beacon line cut short or running long
constexpr double kSplitLinePenalty = 4.0;    // a beacon line's digits parted by a word gap
constexpr double kLabelBonus = 6.0;          // the recording is a beacon: its labels are likely
// Character gaps further than this many spreads from their centre are not looked at.
constexpr double kWidestCharacterGap = 2.5;
// In dots (slots of the textbook's timing): the chunks the path is found in, and room past the
// end of the slots.
constexpr std::size_t kChunkDots = 2400;
constexpr std::size_t kOverlapDots = 600;
constexpr std::size_t kEndPaddingDots = 8;
// Past an open end (a live stretch, its keying going on) there is room for the longest
// character and a word gap, so that a line cut off there reads as going on, not as cut short.
constexpr std::size_t kOpenEndPaddingDots = 32;
constexpr std::size_t kPrefixPaddingDots = 64;  // longer than any character
constexpr double kMarginWithoutRival = 99.0;    // the lead of a character nothing else fits
constexpr int kMostElementShift = 4;  // slots a character's last mark may sit off its place
constexpr std::size_t kMostShiftWidth = 2 * kMostElementShift + 1;

// A mark's dot-long windows: where each starts, as a whole slot and a share of the next, so
// that the marks keep their measured places however the slots fall.
using Windows = std::vector<std::pair<int, double>>;

struct Pattern {
    char character;
    int length;                     // slots from the first mark to the end of the last
    std::vector<Windows> elements;  // each mark's windows, from the character's start
    double prior;
    bool hex;
};

int Slots(double length) {
    return static_cast<int>(std::lround(length));
}

// The windows a dot long that cover a mark of `length` slots from `first`, evenly spread.
Windows CoverMark(double first, double length, double dot) {
    Windows windows;
    const int count = std::max(1, Slots(length / dot));
    const double room = std::max(0.0, length - dot);
    for (int i = 0; i < count; ++i) {
        const double at = first + (count > 1 ? room * i / (count - 1) : 0.0);
        const double whole = std::floor(at + 1e-9);
        windows.emplace_back(static_cast<int>(whole), at - whole);
    }
    return windows;
}

// Each character's marks laid out at the timing's lengths from the character's start.
std::vector<Pattern> BuildPatterns(const LatticeTiming& timing) {
    std::vector<Pattern> patterns;
    for (const MorseSymbol& symbol : MorseAlphabet()) {
        Pattern pattern{symbol.character, 0, {}, 0.0, false};
        double at = 0;
        for (const char element : symbol.code) {
            const double length = element == '-' ? timing.dash : timing.dot;
            pattern.elements.push_back(CoverMark(at, length, timing.dot));
            pattern.length = std::max(1, Slots(at + length));
            at += length + timing.elementGap;
        }
        const bool letterOrDigit = std::isalnum(static_cast<unsigned char>(symbol.character)) != 0;
        pattern.prior = -kCharacterPenalty - (letterOrDigit ? 0.0 : kPunctuationPenalty);
        pattern.hex = std::isxdigit(static_cast<unsigned char>(symbol.character)) != 0;
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

// The gap lengths between characters, each with its cost.
std::vector<std::pair<int, double>> CharacterGaps(const LatticeTiming& timing) {
    const double spread = timing.characterGapSpread;
    if (spread <= 0) {
        return {{Slots(timing.characterGap), 0.0}};
    }
    const int shortest =
        std::max(Slots(timing.elementGap) + 1,
                 static_cast<int>(std::ceil(timing.characterGap - kWidestCharacterGap * spread)));
    const int longest =
        std::min(Slots(timing.wordGap) - 1,
                 static_cast<int>(std::floor(timing.characterGap + kWidestCharacterGap * spread)));
    std::vector<std::pair<int, double>> gaps;
    for (int gap = shortest; gap <= longest; ++gap) {
        const double off = (gap - timing.characterGap) / spread;
        gaps.emplace_back(gap, -0.5 * off * off);
    }
    if (gaps.empty()) {
        gaps.emplace_back(std::clamp(Slots(timing.characterGap), Slots(timing.elementGap) + 1,
                                     Slots(timing.wordGap) - 1),
                          0.0);
    }
    return gaps;
}

// Grammar states. Text: at a word start (idle, may wait), or inside a word that so far spells
// the first letters of the labels' stem ('Q', 'QU', 'QUO') or something else. Digits: after a
// label, `done` digits of a line read.
struct State {
    enum Kind : std::uint8_t { WordStart, InWord, Digits } kind;
    std::uint8_t progress;  // InWord: letters of the stem matched, one more for any other word
    std::uint8_t line;      // Digits
    std::uint8_t done;      // Digits

    bool idle() const { return kind == WordStart || (kind == Digits && done == 0); }
};

// A gap after a character and where it leads.
struct Move {
    int gap;
    std::uint16_t next;
    double cost;

    bool operator==(const Move&) const = default;
};

class Grammar {
  public:
    Grammar(std::span<const LabelledLine> lines, const LatticeTiming& timing)
        : lines_(lines),
          characterGaps_(CharacterGaps(timing)),
          wordGap_(Slots(timing.wordGap)),
          longestSplitGap_(std::max(wordGap_, Slots(timing.longestSplitGap))) {
        if (!lines_.empty()) {
            stem_ = lines_[0].label.substr(0, lines_[0].label.size() - 1);
        }
        for (const LabelledLine& line : lines_) {
            if (line.label.size() != stem_.size() + 1 || !line.label.starts_with(stem_)) {
                throw std::invalid_argument("labels must share all but their last character");
            }
        }
        otherWord_ = static_cast<std::uint8_t>(stem_.size() + 1);
        states_.push_back({State::WordStart, 0, 0, 0});
        for (std::uint8_t p = 1; p <= otherWord_; ++p) {
            states_.push_back({State::InWord, p, 0, 0});
        }
        for (std::uint8_t line = 0; line < lines_.size(); ++line) {
            for (int done = 0; done < lines_[line].digits; ++done) {
                states_.push_back({State::Digits, 0, line, static_cast<std::uint8_t>(done)});
            }
        }
    }

    std::size_t size() const { return states_.size(); }
    const State& operator[](std::size_t i) const { return states_[i]; }
    int shortestCharacterGap() const { return characterGaps_.front().first; }

    std::size_t Find(const State& s) const {
        for (std::size_t i = 0; i < states_.size(); ++i) {
            const State& t = states_[i];
            if (t.kind == s.kind && t.progress == s.progress && t.line == s.line &&
                t.done == s.done) {
                return i;
            }
        }
        return 0;
    }

    bool Allows(const State& s, const Pattern& p) const { return s.kind != State::Digits || p.hex; }

    struct Transition {
        std::uint16_t pattern;
        std::uint16_t outcome;  // the moves after it
    };

    // Every character allowed from a state and the gaps that may follow it, worked out once;
    // characters with the same moves after them share them.
    void BuildTransitions(const std::vector<Pattern>& patterns) {
        transitions_.assign(states_.size(), {});
        for (std::size_t g = 0; g < states_.size(); ++g) {
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                if (!Allows(states_[g], patterns[p])) {
                    continue;
                }
                std::vector<Move> moves = Moves(states_[g], patterns[p].character);
                auto known = std::find(outcomes_.begin(), outcomes_.end(), moves);
                if (known == outcomes_.end()) {
                    outcomes_.push_back(std::move(moves));
                    known = outcomes_.end() - 1;
                }
                transitions_[g].push_back({static_cast<std::uint16_t>(p),
                                           static_cast<std::uint16_t>(known - outcomes_.begin())});
            }
        }
    }

    const std::vector<Transition>& From(std::size_t g) const { return transitions_[g]; }
    std::size_t outcomeCount() const { return outcomes_.size(); }
    const std::vector<Move>& Outcome(std::size_t o) const { return outcomes_[o]; }

  private:
    std::vector<Move> Moves(const State& s, char c) const {
        std::vector<Move> moves;
        for (const auto& [gap, gapCost] : characterGaps_) {
            for (const auto& [next, cost] : Next(s, c, false)) {
                moves.push_back({gap, static_cast<std::uint16_t>(next), cost + gapCost});
            }
        }
        for (const auto& [next, cost] : Next(s, c, true)) {
            // A line's digits parted by a fade go on after a gap of any length up to the
            // longest; the idle states wait out longer word gaps themselves.
            const int longest = states_[next].idle() ? wordGap_ : longestSplitGap_;
            for (int gap = wordGap_; gap <= longest; ++gap) {
                moves.push_back({gap, static_cast<std::uint16_t>(next), cost});
            }
        }
        return moves;
    }

    // Where a character followed by a gap between characters or words may lead, and what
    // each way costs.
    std::vector<std::pair<std::size_t, double>> Next(const State& s, char c, bool wordGap) const {
        if (s.kind == State::Digits) {
            const int digits = lines_[s.line].digits;
            const int done = s.done + 1;
            const std::size_t nextDigit =
                done < digits ? Find({State::Digits, 0, s.line, static_cast<std::uint8_t>(done)})
                              : 0;
            if (done < digits && !wordGap) {
                return {{nextDigit, 0.0}};
            }
            if (done < digits) {
                // A line cut short, or one that a long gap (a fade) splits in two.
                return {{Find({State::WordStart, 0, 0, 0}), -kLineLengthPenalty},
                        {nextDigit, -kSplitLinePenalty}};
            }
            if (wordGap) {
                return {{Find({State::WordStart, 0, 0, 0}), 0.0}};
            }
            return {{Find({State::InWord, otherWord_, 0, 0}), -kLineLengthPenalty}};
        }
        const std::size_t matched = s.kind == State::WordStart ? 0 : s.progress;
        if (wordGap) {
            const std::optional<std::uint8_t> line =
                matched == stem_.size() ? LabelledBy(c) : std::nullopt;
            return {{line ? Find({State::Digits, 0, *line, 0}) : Find({State::WordStart, 0, 0, 0}),
                     line ? kLabelBonus : 0.0}};
        }
        const bool extends = matched < stem_.size() && c == stem_[matched];
        return {{Find({State::InWord, extends ? static_cast<std::uint8_t>(matched + 1) : otherWord_,
                       0, 0}),
                 0.0}};
    }

    // The line whose label the stem and this last character spell.
    std::optional<std::uint8_t> LabelledBy(char last) const {
        for (std::size_t line = 0; line < lines_.size(); ++line) {
            if (lines_[line].label.back() == last) {
                return static_cast<std::uint8_t>(line);
            }
        }
        return std::nullopt;
    }

    std::span<const LabelledLine> lines_;
    std::vector<std::pair<int, double>> characterGaps_;
    int wordGap_;
    int longestSplitGap_;
    std::string stem_;
    std::uint8_t otherWord_ = 1;
    std::vector<State> states_;
    std::vector<std::vector<Transition>> transitions_;
    std::vector<std::vector<Move>> outcomes_;
};

// How the best path reached a state at a position: by waiting a slot, or by a gap after a
// character that ended at `from`.
struct Step {
    std::int32_t from = -1;
    std::int16_t node = -1;  // the state waited in, or the outcome after the character
    bool waited = false;
};

// How the best path reached the end of a character: from a state at a position.
struct CharacterStep {
    std::int32_t from = -1;
    std::int16_t state = -1;
    std::int16_t pattern = -1;
};

struct PathStep {
    std::size_t start;
    std::size_t state;
    int pattern;  // -1 for waiting
    int gap;
    std::size_t end;  // position after the step
    std::size_t endState;
    std::size_t characterEnd = 0;  // one past its last mark
};

class Lattice {
  public:
    Lattice(const std::vector<double>& ratios, const Grammar& grammar,
            const std::vector<Pattern>& patterns, const LatticeTiming& timing)
        : ratios_(ratios),
          grammar_(grammar),
          patterns_(patterns),
          most_(std::max(0, timing.elementShift)),
          width_(static_cast<std::size_t>(2 * most_ + 1)) {
        for (int step = -1; step <= 1; ++step) {
            const double off = timing.elementGapSpread > 0 ? step / timing.elementGapSpread : 0;
            stepCost_[static_cast<std::size_t>(step + 1)] = -0.5 * off * off;
        }
    }

    std::size_t width() const { return width_; }
    int most() const { return most_; }

    // The pattern's score from `start` for each way its marks may end up shifted: `scores[s]`
    // with its last mark `s - most` slots off its place. Each mark may sit a slot off from
    // where the one before puts it, at the cost the spread of the gaps between marks gives,
    // and at most `most` slots off its place in all.
    void Scores(const Pattern& p, std::size_t start, double* scores) const {
        std::array<double, kMostShiftWidth> next{};
        std::fill(scores, scores + width_, kNever);
        scores[most_] = p.prior + WindowsScore(p.elements.front(), start, 0);
        for (std::size_t k = 1; k < p.elements.size(); ++k) {
            for (int s = -most_; s <= most_; ++s) {
                double best = kNever;
                for (int step = -1; step <= 1; ++step) {
                    const int before = s - step;
                    if (before >= -most_ && before <= most_ && scores[before + most_] != kNever) {
                        best = std::max(best, scores[before + most_] +
                                                  stepCost_[static_cast<std::size_t>(step + 1)]);
                    }
                }
                next[static_cast<std::size_t>(s + most_)] =
                    best == kNever ? kNever : best + WindowsScore(p.elements[k], start, s);
            }
            std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(width_), scores);
        }
    }

    // The best of the pattern's scores from `start`, however its marks are shifted.
    double Score(const Pattern& p, std::size_t start) const {
        std::array<double, kMostShiftWidth> scores{};
        Scores(p, start, scores.data());
        return *std::max_element(scores.begin(),
                                 scores.begin() + static_cast<std::ptrdiff_t>(width_));
    }

    const std::vector<Pattern>& patterns() const { return patterns_; }

    // The best path from (start, state) over positions up to `limit`. At each position the
    // characters that ended there take their gaps first; then the states there wait or begin
    // a character.
    std::vector<PathStep> Best(std::size_t start, std::size_t state, std::size_t limit) const {
        const std::size_t span = limit - start + 1;
        const std::size_t states = grammar_.size();
        const std::size_t outcomes = grammar_.outcomeCount();
        std::vector<double> score(span * states, kNever);
        std::vector<Step> from(span * states);
        std::vector<double> ended(span * outcomes, kNever);
        std::vector<CharacterStep> endedFrom(span * outcomes);
        score[state] = 0;
        std::vector<double> patternScores(patterns_.size() * width_);
        const auto relax = [&](std::size_t to, std::size_t toState, double value, Step step) {
            if (to < span && value > score[to * states + toState]) {
                score[to * states + toState] = value;
                from[to * states + toState] = step;
            }
        };
        for (std::size_t j = 0; j < span; ++j) {
            for (std::size_t o = 0; o < outcomes; ++o) {
                const double here = ended[j * outcomes + o];
                if (here == kNever) {
                    continue;
                }
                for (const Move& move : grammar_.Outcome(o)) {
                    relax(j + static_cast<std::size_t>(move.gap), move.next, here + move.cost,
                          {static_cast<std::int32_t>(j), static_cast<std::int16_t>(o), false});
                }
            }
            for (std::size_t p = 0; p < patterns_.size(); ++p) {
                double* scores = &patternScores[p * width_];
                if (j + static_cast<std::size_t>(patterns_[p].length + most_) < span) {
                    Scores(patterns_[p], start + j, scores);
                } else {
                    std::fill(scores, scores + width_, kNever);
                }
            }
            for (std::size_t g = 0; g < states; ++g) {
                const double here = score[j * states + g];
                if (here == kNever) {
                    continue;
                }
                if (grammar_[g].idle()) {
                    relax(j + 1, g, here,
                          {static_cast<std::int32_t>(j), static_cast<std::int16_t>(g), true});
                }
                for (const Grammar::Transition& t : grammar_.From(g)) {
                    const double* scores = &patternScores[t.pattern * width_];
                    const int length = patterns_[t.pattern].length;
                    for (std::size_t s = 0; s < width_; ++s) {
                        const auto end = static_cast<std::size_t>(
                            static_cast<int>(j) +
                            std::max(1, length + static_cast<int>(s) - most_));
                        const double value = here + scores[s];
                        if (scores[s] != kNever && end < span &&
                            value > ended[end * outcomes + t.outcome]) {
                            ended[end * outcomes + t.outcome] = value;
                            endedFrom[end * outcomes + t.outcome] = {
                                static_cast<std::int32_t>(j), static_cast<std::int16_t>(g),
                                static_cast<std::int16_t>(t.pattern)};
                        }
                    }
                }
            }
        }
        // End at the last position in the best state.
        std::size_t end = span - 1;
        std::size_t endState = 0;
        double best = kNever;
        for (std::size_t g = 0; g < states; ++g) {
            if (score[end * states + g] > best) {
                best = score[end * states + g];
                endState = g;
            }
        }
        std::vector<PathStep> path;
        std::size_t j = end;
        std::size_t g = endState;
        while (best != kNever && !(j == 0 && g == state)) {
            const Step& step = from[j * states + g];
            if (step.from < 0) {
                break;
            }
            const auto at = static_cast<std::size_t>(step.from);
            if (step.waited) {
                path.push_back({start + at, g, -1, 0, start + j, g});
                j = at;
                continue;
            }
            const CharacterStep& character =
                endedFrom[at * outcomes + static_cast<std::size_t>(step.node)];
            const auto first = static_cast<std::size_t>(character.from);
            path.push_back({start + first, static_cast<std::size_t>(character.state),
                            character.pattern, static_cast<int>(j - at), start + j, g, start + at});
            j = first;
            g = static_cast<std::size_t>(character.state);
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

  private:
    double WindowsScore(const Windows& windows, std::size_t start, int shift) const {
        double score = 0;
        for (const auto& [whole, share] : windows) {
            const auto at = static_cast<std::size_t>(
                std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(start) + whole + shift));
            score += share > 0 ? (1 - share) * ratios_[at] + share * ratios_[at + 1] : ratios_[at];
        }
        return score;
    }

    const std::vector<double>& ratios_;
    const Grammar& grammar_;
    const std::vector<Pattern>& patterns_;
    int most_;
    std::size_t width_;
    std::array<double, 3> stepCost_{};
};

// The log-likelihood ratios, padded past the end with key-up-neutral windows so that any
// pattern may be scored there.
std::vector<double> PaddedRatios(const std::vector<float>& logLikelihoodRatio, std::size_t count,
                                 std::size_t padding) {
    std::vector<double> ratios(count + padding, 0.0);
    std::copy(logLikelihoodRatio.begin(), logLikelihoodRatio.end(), ratios.begin());
    return ratios;
}

// The character a step of the path reads, with its place among a line's digits and its
// runner-up: any other character allowed there that fits before the next one, the rest of its
// room read as key-up.
LatticeCharacter CharacterOf(const PathStep& step, bool wordStart, const Lattice& lattice,
                             const Grammar& grammar) {
    const auto& patterns = lattice.patterns();
    const Pattern& pattern = patterns[static_cast<std::size_t>(step.pattern)];
    const State& s = grammar[step.state];
    LatticeCharacter c{pattern.character, step.start, step.characterEnd,
                       wordStart,         0.0,        kUnreadable};
    if (s.kind == State::Digits) {
        c.beaconLine = s.line;
        c.digit = s.done + 1;
    }
    const double chosen = lattice.Score(pattern, step.start);
    double second = kNever;
    for (const Pattern& other : patterns) {
        if (other.character == pattern.character || !grammar.Allows(s, other) ||
            other.length > static_cast<int>(step.characterEnd - step.start) + step.gap -
                               grammar.shortestCharacterGap()) {
            continue;
        }
        const double value = lattice.Score(other, step.start);
        if (value > second) {
            second = value;
            c.runnerUp = other.character;
        }
    }
    c.margin = second == kNever ? kMarginWithoutRival : chosen - second;
    return c;
}

// Slots of this timing in `dots` dots.
std::size_t InSlots(const LatticeTiming& timing, std::size_t dots) {
    return static_cast<std::size_t>(
        std::ceil(static_cast<double>(dots) * std::max(timing.dot, 1.0)));
}

// Room past the end for the longest character and the longest gap after it.
std::size_t LongestStep(const std::vector<Pattern>& patterns, const LatticeTiming& timing) {
    int longest = 0;
    for (const Pattern& pattern : patterns) {
        longest = std::max(longest, pattern.length);
    }
    return static_cast<std::size_t>(longest +
                                    std::max(Slots(timing.longestSplitGap), Slots(timing.wordGap)));
}

}  // namespace

bool IsLabel(std::string_view word, std::span<const LabelledLine> lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LabelledLine& line) { return line.label == word; });
}

std::vector<LatticeCharacter> ReadMorse(const std::vector<float>& logLikelihoodRatio,
                                        std::span<const LabelledLine> lines, bool openEnd,
                                        const LatticeTiming& timing) {
    const std::vector<Pattern> patterns = BuildPatterns(timing);
    Grammar grammar(lines, timing);
    grammar.BuildTransitions(patterns);
    const std::size_t longestStep = LongestStep(patterns, timing);
    const std::size_t padding = openEnd
                                    ? std::max(InSlots(timing, kOpenEndPaddingDots), longestStep)
                                    : InSlots(timing, kEndPaddingDots);
    const std::size_t count = logLikelihoodRatio.size() + padding;
    const std::vector<double> ratios = PaddedRatios(
        logLikelihoodRatio, count, std::max(InSlots(timing, kPrefixPaddingDots), 2 * longestStep));
    const Lattice lattice(ratios, grammar, patterns, timing);
    const std::size_t chunk = InSlots(timing, kChunkDots);
    const std::size_t overlap = InSlots(timing, kOverlapDots);

    // The best path through overlapping chunks: each chunk's path is committed up to where the
    // next chunk starts, so memory stays flat.
    std::vector<LatticeCharacter> characters;
    std::size_t position = 0;
    std::size_t state = 0;
    bool wordStart = true;
    while (position < count) {
        const std::size_t limit = std::min(count, position + chunk + overlap);
        const bool last = limit == count;
        const std::vector<PathStep> path = lattice.Best(position, state, limit);
        const std::size_t commitUpTo = last ? count : position + chunk;
        std::size_t committed = position;
        std::size_t committedState = state;
        for (const PathStep& step : path) {
            if (step.end > commitUpTo) {
                break;
            }
            const bool heard = !openEnd || step.start < logLikelihoodRatio.size();
            if (step.pattern >= 0 && heard) {
                characters.push_back(CharacterOf(step, wordStart, lattice, grammar));
                wordStart = step.gap >= Slots(timing.wordGap);
            }
            committed = step.end;
            committedState = step.endState;
        }
        if (committed == position) {
            // Nothing could be committed: step past the chunk as waiting.
            committed = std::min(count, position + chunk);
            if (!grammar[state].idle()) {
                state = 0;
            }
            committedState = state;
            if (last) {
                break;
            }
        }
        position = committed;
        state = committedState;
        if (last && (path.empty() || committed >= path.back().end)) {
            break;
        }
    }
    return characters;
}

}  // namespace quorix::dsp
