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
constexpr int kCharacterGap = 3;
constexpr int kWordGap = 7;
constexpr std::size_t kChunk = 2400;
constexpr std::size_t kOverlap = 600;
constexpr std::size_t kEndPadding = 8;
// Past an open end (a live stretch, its keying going on) there is room for the longest
// character and a word gap, so that a line cut off there reads as going on, not as cut short.
constexpr std::size_t kOpenEndPadding = 32;
constexpr std::size_t kPrefixPadding = 64;    // longer than any character
constexpr double kMarginWithoutRival = 99.0;  // the lead of a character nothing else fits

struct Pattern {
    char character;
    int length;                              // slots from the first mark to the end of the last
    std::vector<std::pair<int, int>> marks;  // offset and length of each element
    double prior;
    bool hex;
};

std::vector<Pattern> BuildPatterns() {
    std::vector<Pattern> patterns;
    for (const MorseSymbol& symbol : MorseAlphabet()) {
        Pattern pattern{symbol.character, 0, {}, 0.0, false};
        for (const char element : symbol.code) {
            const int length = element == '-' ? 3 : 1;
            pattern.marks.emplace_back(pattern.length, length);
            pattern.length += length + 1;
        }
        pattern.length -= 1;
        const bool letterOrDigit = std::isalnum(static_cast<unsigned char>(symbol.character)) != 0;
        pattern.prior = -kCharacterPenalty - (letterOrDigit ? 0.0 : kPunctuationPenalty);
        pattern.hex = std::isxdigit(static_cast<unsigned char>(symbol.character)) != 0;
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

const std::vector<Pattern>& Patterns() {
    static const std::vector<Pattern> patterns = BuildPatterns();
    return patterns;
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

class Grammar {
  public:
    explicit Grammar(std::span<const LabelledLine> lines) : lines_(lines) {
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
        std::uint8_t gap;
        std::uint16_t next;
        double cost;
    };

    // Every character and gap allowed from a state, worked out once.
    void BuildTransitions(const std::vector<Pattern>& patterns) {
        transitions_.assign(states_.size(), {});
        for (std::size_t g = 0; g < states_.size(); ++g) {
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                if (!Allows(states_[g], patterns[p])) {
                    continue;
                }
                for (const int gap : {kCharacterGap, kWordGap}) {
                    for (const auto& [next, cost] : Next(states_[g], patterns[p].character, gap)) {
                        transitions_[g].push_back({static_cast<std::uint16_t>(p),
                                                   static_cast<std::uint8_t>(gap),
                                                   static_cast<std::uint16_t>(next), cost});
                    }
                }
            }
        }
    }

    const std::vector<Transition>& From(std::size_t g) const { return transitions_[g]; }

    // Where a character followed by a gap may lead, and what each way costs.
    std::vector<std::pair<std::size_t, double>> Next(const State& s, char c, int gap) const {
        if (s.kind == State::Digits) {
            const int digits = lines_[s.line].digits;
            const int done = s.done + 1;
            const std::size_t nextDigit =
                done < digits ? Find({State::Digits, 0, s.line, static_cast<std::uint8_t>(done)})
                              : 0;
            if (done < digits && gap == kCharacterGap) {
                return {{nextDigit, 0.0}};
            }
            if (done < digits) {
                // A line cut short, or one that a long gap (a fade) splits in two.
                return {{Find({State::WordStart, 0, 0, 0}), -kLineLengthPenalty},
                        {nextDigit, -kSplitLinePenalty}};
            }
            if (gap == kWordGap) {
                return {{Find({State::WordStart, 0, 0, 0}), 0.0}};
            }
            return {{Find({State::InWord, otherWord_, 0, 0}), -kLineLengthPenalty}};
        }
        const std::size_t matched = s.kind == State::WordStart ? 0 : s.progress;
        if (gap == kWordGap) {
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

  private:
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
    std::string stem_;
    std::uint8_t otherWord_ = 1;
    std::vector<State> states_;
    std::vector<std::vector<Transition>> transitions_;
};

struct Step {
    std::int32_t from = -1;  // position the step started at
    std::int16_t fromState = -1;
    std::int16_t pattern = -1;  // -1 for a slot of waiting
    std::uint8_t gap = 0;
};

struct PathStep {
    std::size_t start;
    std::size_t state;
    int pattern;  // -1 for waiting
    int gap;
    std::size_t end;  // position after the step
    std::size_t endState;
};

class Lattice {
  public:
    Lattice(const std::vector<double>& prefix, const Grammar& grammar)
        : prefix_(prefix), grammar_(grammar) {}

    double Score(const Pattern& p, std::size_t start) const {
        double score = p.prior;
        for (const auto& [offset, length] : p.marks) {
            score += prefix_[start + offset + length] - prefix_[start + offset];
        }
        return score;
    }

    // The best path from (start, state) over positions up to `limit`.
    std::vector<PathStep> Best(std::size_t start, std::size_t state, std::size_t limit) const {
        const std::size_t span = limit - start + 1;
        const std::size_t states = grammar_.size();
        std::vector<double> score(span * states, kNever);
        std::vector<Step> from(span * states);
        score[state] = 0;
        const auto& patterns = Patterns();
        std::vector<double> patternScore(patterns.size());
        for (std::size_t j = 0; j < span; ++j) {
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                patternScore[p] = j + static_cast<std::size_t>(patterns[p].length) < span
                                      ? Score(patterns[p], start + j)
                                      : kNever;
            }
            for (std::size_t g = 0; g < states; ++g) {
                const double here = score[j * states + g];
                if (here == kNever) {
                    continue;
                }
                const State& s = grammar_[g];
                const auto relax = [&](std::size_t to, std::size_t toState, double value,
                                       Step step) {
                    if (to < span && value > score[to * states + toState]) {
                        score[to * states + toState] = value;
                        from[to * states + toState] = step;
                    }
                };
                if (s.idle()) {
                    relax(j + 1, g, here,
                          {static_cast<std::int32_t>(j), static_cast<std::int16_t>(g), -1, 0});
                }
                for (const Grammar::Transition& t : grammar_.From(g)) {
                    const Pattern& pattern = patterns[t.pattern];
                    const std::size_t to = j + static_cast<std::size_t>(pattern.length + t.gap);
                    if (to >= span) {
                        continue;
                    }
                    relax(to, t.next, here + patternScore[t.pattern] + t.cost,
                          {static_cast<std::int32_t>(j), static_cast<std::int16_t>(g),
                           static_cast<std::int16_t>(t.pattern), t.gap});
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
            path.push_back({start + static_cast<std::size_t>(step.from),
                            static_cast<std::size_t>(step.fromState), step.pattern, step.gap,
                            start + j, g});
            j = static_cast<std::size_t>(step.from);
            g = static_cast<std::size_t>(step.fromState);
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

  private:
    const std::vector<double>& prefix_;
    const Grammar& grammar_;
};

// Running sums of the log-likelihood ratios, padded past the end with key-up-neutral slots so
// that any pattern may be scored there.
std::vector<double> PaddedPrefixSums(const std::vector<float>& logLikelihoodRatio,
                                     std::size_t count) {
    std::vector<double> prefix(count + kPrefixPadding, 0.0);
    for (std::size_t k = 0; k < logLikelihoodRatio.size(); ++k) {
        prefix[k + 1] = prefix[k] + logLikelihoodRatio[k];
    }
    for (std::size_t k = logLikelihoodRatio.size(); k + 1 < prefix.size(); ++k) {
        prefix[k + 1] = prefix[k];
    }
    return prefix;
}

// The character a step of the path reads, with its place among a line's digits and its
// runner-up: any other character allowed there that fits before the next one, the rest of its
// room read as key-up.
LatticeCharacter CharacterOf(const PathStep& step, bool wordStart, const Lattice& lattice,
                             const Grammar& grammar) {
    const auto& patterns = Patterns();
    const Pattern& pattern = patterns[static_cast<std::size_t>(step.pattern)];
    const State& s = grammar[step.state];
    LatticeCharacter c{
        pattern.character, step.start, step.start + static_cast<std::size_t>(pattern.length),
        wordStart,         0.0,        kUnreadable};
    if (s.kind == State::Digits) {
        c.beaconLine = s.line;
        c.digit = s.done + 1;
    }
    const double chosen = lattice.Score(pattern, step.start);
    double second = kNever;
    for (const Pattern& other : patterns) {
        if (other.character == pattern.character || !grammar.Allows(s, other) ||
            other.length > pattern.length + step.gap - kCharacterGap) {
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

}  // namespace

std::vector<LatticeCharacter> ReadMorse(const std::vector<float>& logLikelihoodRatio,
                                        std::span<const LabelledLine> lines, bool openEnd) {
    Grammar grammar(lines);
    grammar.BuildTransitions(Patterns());
    const std::size_t count = logLikelihoodRatio.size() + (openEnd ? kOpenEndPadding : kEndPadding);
    const std::vector<double> prefix = PaddedPrefixSums(logLikelihoodRatio, count);
    const Lattice lattice(prefix, grammar);

    // The best path through overlapping chunks: each chunk's path is committed up to where the
    // next chunk starts, so memory stays flat.
    std::vector<LatticeCharacter> characters;
    std::size_t position = 0;
    std::size_t state = 0;
    bool wordStart = true;
    while (position < count) {
        const std::size_t limit = std::min(count, position + kChunk + kOverlap);
        const bool last = limit == count;
        const std::vector<PathStep> path = lattice.Best(position, state, limit);
        const std::size_t commitUpTo = last ? count : position + kChunk;
        std::size_t committed = position;
        std::size_t committedState = state;
        for (const PathStep& step : path) {
            if (step.end > commitUpTo) {
                break;
            }
            const bool heard = !openEnd || step.start < logLikelihoodRatio.size();
            if (step.pattern >= 0 && heard) {
                characters.push_back(CharacterOf(step, wordStart, lattice, grammar));
                wordStart = step.gap == kWordGap;
            }
            committed = step.end;
            committedState = step.endState;
        }
        if (committed == position) {
            // Nothing could be committed: step past the chunk as waiting.
            committed = std::min(count, position + kChunk);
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
