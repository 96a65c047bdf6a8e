#include "cw_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>

#include "baseband.h"
#include "keying.h"
#include "keying_model.h"
#include "morse_code.h"
#include "tone_tracker.h"

namespace quorix::dsp {

namespace {

// Signals tried in turn before the strongest that reads at all is taken.
constexpr int kMostSignalsTried = 4;
// Dot lengths, as shares of the one measured, tried again on a keyed signal that reads as
// nothing.
constexpr std::array<double, 6> kSpeedsTriedAgain{1.04, 0.96, 1.08, 0.92, 1.12, 0.88};
// A speed given is a hint: the speed found is taken within this share of it.
constexpr double kHintedSpeedRange = 0.3;
// From part to part the dot length follows changes this small.
constexpr double kFollowedSpeedChange = 0.02;
constexpr double kDotSecondsAtOneWpm = 1.2;  // PARIS: fifty dots a word
constexpr double kFastestWpm = 45;
constexpr double kSlowestWpm = 9;
// Keying that departs from the textbook's timing is read from slots this much shorter than a
// dot, each starting a dot-long window, so that marks and gaps of any length line up.
constexpr int kSlotsPerDot = 4;
// The least spread allowed to the gaps between characters, in dots: the keying's own edges
// and the slots' rounding move them this much.
constexpr double kLeastCharacterGapSpread = 0.2;
// Within a character each mark may sit a slot off from where the one before puts it, two in
// all (half a dot); the gaps between marks spread at least this much (in dots).
constexpr int kMostElementShift = 2;
constexpr double kLeastElementGapSpread = 0.1;
// The keying's own timing is measured afresh in stretches this long, with this much more on
// either side.
constexpr double kTimingStretchSeconds = 240;
constexpr double kTimingStretchMarginSeconds = 30;
// A digit read with this lead (log-likelihood) over the runner-up is read surely. A reading at
// the keying's learned timing is kept for textbook keying where it reads this many times the
// sure digits of the slots (read so only where the slots doubt: any more of them), and this
// share of its digits surely.
constexpr double kSureDigitMargin = 3.0;
constexpr double kFarMoreSureDigits = 1.5;
constexpr double kMoreSureDigitsWhereSlotsDoubt = 1.0;
constexpr double kNearlyAllSure = 0.95;
// A line's digits parted by a fade: after a gap up to this share of a word gap.
constexpr double kLongestSplitGapShare = 2.0;
// A stretch this long in which the tone followed reads no whole line may hold the beacon on
// another tone (a stronger station drew the track away): up to this many other tones, keeping
// clear of those tried, are read there.
constexpr double kLongestUnreadSeconds = 20;
constexpr int kMostTonesForUnread = 2;
// Each such stretch is read with this much more on either side.
constexpr double kUnreadMarginSeconds = 30;

// The work done so far as a fraction; a part of the work reports its own fraction within its
// share, and what was reported never goes back.
class Progress {
  public:
    explicit Progress(std::function<void(double)> sink)
        : state_(std::make_shared<State>(State{std::move(sink), 0.0})) {}

    Progress Part(double from, double to) const {
        Progress part = *this;
        part.from_ = Map(from);
        part.to_ = Map(to);
        return part;
    }
    void Report(double fraction) const {
        state_->done = std::max(state_->done, Map(fraction));
        if (state_->sink) {
            state_->sink(state_->done);
        }
    }
    double done() const { return state_->done; }
    operator std::function<void(double)>() const {
        return [part = *this](double fraction) { part.Report(fraction); };
    }

  private:
    struct State {
        std::function<void(double)> sink;
        double done;
    };
    double Map(double fraction) const {
        return from_ + (to_ - from_) * std::clamp(fraction, 0.0, 1.0);
    }

    std::shared_ptr<State> state_;
    double from_ = 0;
    double to_ = 1;
};

// Long recordings are read in parts of ten minutes, each with half a minute more on either
// side, so memory stays the same however long the pass; characters are kept from the part
// whose middle they start in.
constexpr double kPartSeconds = 600;
constexpr double kPartMarginSeconds = 30;

struct Part {
    std::int64_t first;
    std::int64_t end;
    double keepFrom;
    double keepTo;
};

// What a reading along a tone covers: the frames from `first` up to `end` (-1: the source's
// end), and whether the receiver's gain swings are taken out (another station drives its AGC).
struct FrameRange {
    std::int64_t first = 0;
    std::int64_t end = -1;
    GainSwings gainSwings = GainSwings::Kept;
};

std::vector<Part> Parts(FrameRange range, int rate) {
    const auto part = static_cast<std::int64_t>(kPartSeconds * rate);
    const auto margin = static_cast<std::int64_t>(kPartMarginSeconds * rate);
    const std::int64_t frames = range.end;
    if (frames < 0) {
        return {{range.first, -1, -1e300, 1e300}};
    }
    std::vector<Part> parts;
    for (std::int64_t start = range.first; start < frames || parts.empty(); start += part) {
        const bool last = start + part + margin >= frames;
        const std::int64_t stop = last ? frames : start + part;
        parts.push_back({std::max<std::int64_t>(range.first, start - margin),
                         last ? frames : stop + margin,
                         parts.empty() ? -1e300 : static_cast<double>(start) / rate,
                         last ? 1e300 : static_cast<double>(stop) / rate});
        if (last) {
            break;
        }
    }
    return parts;
}

// The first few minutes of a part: they tell the speed as well as the whole.
Baseband Opening(const Baseband& baseband) {
    constexpr double kSeconds = 180;
    const auto count =
        std::min(baseband.samples.size(), static_cast<std::size_t>(kSeconds * baseband.sampleRate));
    Baseband opening;
    opening.samples.assign(baseband.samples.begin(),
                           baseband.samples.begin() + static_cast<std::ptrdiff_t>(count));
    opening.sampleRate = baseband.sampleRate;
    opening.startSeconds = baseband.startSeconds;
    opening.delaySeconds = baseband.delaySeconds;
    return opening;
}

// The dot lengths likely in the first part with keying, best first: found from the keying, and
// where a speed is given, taken near it.
std::vector<double> FirstDotSeconds(const Baseband& baseband, std::optional<double> wpm) {
    const Baseband opening = Opening(baseband);
    std::vector<double> found = EstimateDotSeconds(opening);
    if (found.empty()) {
        found = EstimateDotSeconds(baseband);
    }
    if (!wpm) {
        return found;
    }
    const double hinted = kDotSecondsAtOneWpm / *wpm;
    std::erase_if(found,
                  [&](double dot) { return std::abs(dot / hinted - 1) > kHintedSpeedRange; });
    if (!found.empty()) {
        return found;
    }
    return {RefineDotSeconds(opening, hinted, kHintedSpeedRange)};
}

struct WeighedSlots {
    SlotSeries slots;
    SlotLikelihoods weights;
    LatticeTiming timing;    // in slots; the textbook's for slots a dot long
    double slotSeconds = 0;  // from one slot's start to the next's
    double unitSeconds = 0;  // the keyer's unit, for its speed
};

WeighedSlots WeighSlotsAt(const Baseband& baseband, double dotSeconds,
                          std::optional<double> spinHz) {
    WeighedSlots weighed;
    weighed.slots =
        SampleSlots(baseband, RefineDotSeconds(baseband, dotSeconds, kFollowedSpeedChange));
    weighed.slots.spinHz = spinHz;
    weighed.weights = WeighSlots(weighed.slots);
    weighed.slotSeconds = weighed.slots.dotSeconds;
    weighed.unitSeconds = weighed.slots.dotSeconds;
    return weighed;
}

// The slots at the dot length followed, or in the first part with keying at the likeliest
// length that finds keying.
std::optional<WeighedSlots> WeighPart(const Baseband& baseband, std::optional<double> dot,
                                      std::optional<double> wpm, std::optional<double> spinHz) {
    const std::vector<double> dots =
        dot ? std::vector<double>{*dot} : FirstDotSeconds(baseband, wpm);
    if (dots.empty()) {
        return std::nullopt;
    }
    WeighedSlots weighed = WeighSlotsAt(baseband, dots.front(), spinHz);
    for (std::size_t k = 1; !weighed.weights.signalFound && k < dots.size(); ++k) {
        WeighedSlots other = WeighSlotsAt(baseband, dots[k], spinHz);
        if (other.weights.signalFound) {
            weighed = std::move(other);
        }
    }
    return weighed;
}

// The range of dot lengths looked at: near the speed given, or any a beacon keys at.
std::pair<double, double> DotRange(std::optional<double> wpm) {
    if (wpm) {
        const double hinted = kDotSecondsAtOneWpm / *wpm;
        return {hinted * (1 - kHintedSpeedRange), hinted * (1 + kHintedSpeedRange)};
    }
    return {kDotSecondsAtOneWpm / kFastestWpm, kDotSecondsAtOneWpm / kSlowestWpm};
}

// The lattice's timing in slots of `slotSeconds`.
LatticeTiming TimingInSlots(const KeyingModel& model, double slotSeconds) {
    LatticeTiming timing;
    timing.dot = model.dot / slotSeconds;
    timing.dash = model.dash / slotSeconds;
    timing.elementGap = model.elementGap / slotSeconds;
    timing.characterGap = model.characterGap / slotSeconds;
    timing.characterGapSpread =
        std::max(model.characterGapSpread, kLeastCharacterGapSpread * model.Unit()) / slotSeconds;
    // Between the character gap and the word gap, as the two lie on a log scale.
    timing.wordGap = std::sqrt(model.characterGap * model.wordGap) / slotSeconds;
    timing.longestSplitGap = kLongestSplitGapShare * model.wordGap / slotSeconds;
    timing.elementShift = kMostElementShift;
    timing.elementGapSpread =
        std::max(model.elementGapSpread, kLeastElementGapSpread * model.Unit()) / slotSeconds;
    return timing;
}

// Keying of the model's timing: dot-long windows starting every quarter dot, each phase of
// them weighed as the slots are, laid in turn.
WeighedSlots WeighTimedPart(const Baseband& baseband, const KeyingModel& model,
                            std::optional<double> spinHz) {
    WeighedSlots weighed;
    weighed.slotSeconds = model.dot / kSlotsPerDot;
    weighed.unitSeconds = model.Unit();
    weighed.timing = TimingInSlots(model, weighed.slotSeconds);
    std::vector<SlotSeries> phases;
    for (int k = 0; k < kSlotsPerDot; ++k) {
        phases.push_back(SampleEvenSlots(baseband, model.dot, k * weighed.slotSeconds));
        phases.back().characterGapDots = model.characterGap / model.dot;
        phases.back().spinHz = spinHz;
    }
    weighed.weights = WeighPhases(phases);
    SlotSeries& slots = weighed.slots;
    slots.dotSeconds = model.dot;
    for (std::size_t m = 0; m * kSlotsPerDot < weighed.weights.logLikelihoodRatio.size(); ++m) {
        for (const SlotSeries& phase : phases) {
            slots.energy.push_back(phase.energy[m]);
            slots.startSeconds.push_back(phase.startSeconds[m]);
        }
    }
    return weighed;
}

// A decoding built part by part from the slots of each.
class PartwiseDecoding {
  public:
    PartwiseDecoding(const ToneTrack& track, bool ownTiming) {
        decoding_.toneHz = track.Mean();
        decoding_.track = track;
        decoding_.ownTiming = ownTiming;
    }

    bool started() const { return started_; }
    // Some of it keyed otherwise than the textbook has it.
    bool departs() const { return departs_; }
    void Departs() { departs_ = true; }
    void TimedAt(const KeyingModel& model) { decoding_.timing = model; }

    void Add(const WeighedSlots& weighed, const Part& part,
             std::vector<DecodedCharacter> characters) {
        started_ = true;
        const SlotSeries& slots = weighed.slots;
        const SlotLikelihoods& weights = weighed.weights;
        if (!weights.signalFound) {
            return;
        }
        decoding_.signalFound = true;
        decoding_.dotSeconds = slots.dotSeconds;
        for (std::size_t k = 0; k < slots.startSeconds.size(); ++k) {
            if (slots.startSeconds[k] >= part.keepFrom && slots.startSeconds[k] < part.keepTo) {
                decoding_.slotSeconds.push_back(slots.startSeconds[k]);
                decoding_.slotSignalToNoise.push_back(weights.signalToNoise[k]);
                decoding_.slotRelativePower.push_back(weights.relativePower[k]);
            }
        }
        if (slots.startSeconds.size() > 1) {
            // The speed in units: as many units as the slots span.
            keptUnits_ += static_cast<double>(slots.startSeconds.size() - 1) * weighed.slotSeconds /
                          weighed.unitSeconds;
            keptSpan_ += slots.startSeconds.back() - slots.startSeconds.front();
        }
        decoding_.characters.insert(decoding_.characters.end(), characters.begin(),
                                    characters.end());
    }

    CwDecoding Take() {
        if (keptSpan_ > 0) {
            decoding_.wpm = kDotSecondsAtOneWpm / (keptSpan_ / keptUnits_);
        }
        return std::move(decoding_);
    }

  private:
    CwDecoding decoding_;
    bool started_ = false;
    bool departs_ = false;
    double keptUnits_ = 0;
    double keptSpan_ = 0;
};

// The digits read within labelled lines with a clear lead over the runner-up.
std::size_t SureDigits(const CwDecoding& decoding) {
    return static_cast<std::size_t>(std::count_if(
        decoding.characters.begin(), decoding.characters.end(),
        [](const DecodedCharacter& c) { return c.lattice.beaconLine >= 0 && c.ReadSurely(); }));
}

// The characters the slots of a part read, those the part keeps.
std::vector<DecodedCharacter> ReadCharacters(const WeighedSlots& weighed, const Part& part,
                                             std::span<const LabelledLine> lines, bool openEnd) {
    const SlotSeries& slots = weighed.slots;
    std::vector<DecodedCharacter> characters;
    if (!weighed.weights.signalFound || slots.startSeconds.empty()) {
        return characters;
    }
    const auto at = [&](std::size_t slot) {
        return slot < slots.startSeconds.size()
                   ? slots.startSeconds[slot]
                   : slots.startSeconds.back() +
                         static_cast<double>(slot - slots.startSeconds.size() + 1) *
                             weighed.slotSeconds;
    };
    for (const LatticeCharacter& c :
         ReadMorse(weighed.weights.logLikelihoodRatio, lines, openEnd, weighed.timing)) {
        const double start = at(c.firstSlot);
        if (start >= part.keepFrom && start < part.keepTo) {
            characters.push_back({c, start, at(c.endSlot)});
        }
    }
    return characters;
}

// Whether the slots read the keying doubtfully: more than one of the lines' digits, and more
// than a few in a hundred, without a clear lead; or after a label, a word that is neither a
// label nor a line's digits (a beacon keys nothing else; before the first label, a line may
// have lost its label to the start of what was heard).
bool ReadsDoubtfully(const std::vector<DecodedCharacter>& characters,
                     std::span<const LabelledLine> lines) {
    if (lines.empty()) {
        return false;
    }
    std::size_t digits = 0;
    std::size_t unsure = 0;
    bool labelRead = false;
    std::string word;  // outside the lines' digits
    for (const DecodedCharacter& c : characters) {
        if (c.lattice.startsWord) {
            if (labelRead && !word.empty() && !IsLabel(word, lines)) {
                return true;
            }
            labelRead = labelRead || IsLabel(word, lines);
            word.clear();
        }
        if (c.lattice.beaconLine >= 0) {
            ++digits;
            unsure += c.ReadSurely() ? 0 : 1;
        } else {
            word += c.lattice.character;
        }
    }
    return unsure > 1 &&
           static_cast<double>(unsure) > (1 - kNearlyAllSure) * static_cast<double>(digits);
}

// The digits read within labelled lines, and whether a whole line is among them.
std::pair<std::size_t, bool> DigitsRead(const std::vector<DecodedCharacter>& characters,
                                        std::span<const LabelledLine> lines) {
    std::size_t digits = 0;
    bool whole = false;
    for (const DecodedCharacter& c : characters) {
        const int line = c.lattice.beaconLine;
        if (line >= 0) {
            ++digits;
            whole = whole || c.lattice.digit == lines[static_cast<std::size_t>(line)].digits;
        }
    }
    return {digits, whole};
}

// A stretch read at the keying's own timing: each timing measured in turn, until one reads a
// whole line; the one that reads most. With `onlyWhereItDeparts`, textbook keying is left to
// the slots.
void ReadTimedStretch(const Baseband& baseband, const Part& part, const CwDecoderSettings& settings,
                      bool openEnd, bool onlyWhereItDeparts, PartwiseDecoding& decoding) {
    const auto [fastest, slowest] = DotRange(settings.wpm);
    std::vector<KeyingModel> models = EstimateKeyingModels(baseband, fastest, slowest);
    if (onlyWhereItDeparts && (models.empty() || models.front().IsTextbook())) {
        return;
    }
    if (settings.timingFollowed) {
        models.push_back(*settings.timingFollowed);
    }
    std::optional<std::pair<WeighedSlots, std::vector<DecodedCharacter>>> best;
    std::size_t bestDigits = 0;
    bool departs = false;
    KeyingModel bestModel;
    for (const KeyingModel& model : models) {
        WeighedSlots weighed = WeighTimedPart(baseband, model, settings.spinHz);
        std::vector<DecodedCharacter> characters =
            ReadCharacters(weighed, part, settings.lines, openEnd);
        const auto [digits, whole] = DigitsRead(characters, settings.lines);
        if (!best || digits > bestDigits) {
            best.emplace(std::move(weighed), std::move(characters));
            bestDigits = digits;
            departs = !model.IsTextbook();
            bestModel = model;
        }
        if (whole || settings.lines.empty()) {
            break;
        }
    }
    if (best) {
        decoding.Add(best->first, part, std::move(best->second));
        decoding.TimedAt(bestModel);
        if (departs) {
            decoding.Departs();
        }
    }
}

// The samples of a baseband from `first` up to `end`.
Baseband Slice(const Baseband& baseband, std::size_t first, std::size_t end) {
    Baseband slice;
    slice.samples.assign(baseband.samples.begin() + static_cast<std::ptrdiff_t>(first),
                         baseband.samples.begin() + static_cast<std::ptrdiff_t>(end));
    slice.sampleRate = baseband.sampleRate;
    slice.startSeconds = baseband.startSeconds + static_cast<double>(first) / baseband.sampleRate;
    slice.delaySeconds = baseband.delaySeconds;
    return slice;
}

// A part read at the keying's own timing, measured afresh in each stretch of it, so that a
// keyer whose speed wanders is followed; each stretch has a margin on either side, and keeps
// the characters that start in its middle.
void ReadTimedPart(const Baseband& baseband, const Part& part, const CwDecoderSettings& settings,
                   bool openEnd, bool onlyWhereItDeparts, PartwiseDecoding& decoding) {
    const double rate = baseband.sampleRate;
    const std::size_t count = baseband.samples.size();
    const auto stretch = static_cast<std::size_t>(kTimingStretchSeconds * rate);
    const auto margin = static_cast<std::size_t>(kTimingStretchMarginSeconds * rate);
    const auto secondsAt = [&](std::size_t sample) {
        return baseband.startSeconds + static_cast<double>(sample) / rate - baseband.delaySeconds;
    };
    for (std::size_t start = 0;; start += stretch) {
        const bool last = start + stretch + margin >= count;
        const std::size_t stop = last ? count : start + stretch;
        Part kept = part;
        if (start > 0) {
            kept.keepFrom = std::max(part.keepFrom, secondsAt(start));
        }
        if (!last) {
            kept.keepTo = std::min(part.keepTo, secondsAt(stop));
        }
        ReadTimedStretch(
            Slice(baseband, start > margin ? start - margin : 0, last ? count : stop + margin),
            kept, settings, openEnd && last, onlyWhereItDeparts, decoding);
        if (last) {
            break;
        }
    }
}

// Whether a reading reads more digits surely than another, and at least `times` as many, and
// nearly all of its digits surely: fades leave a reading whose timing is learned with many
// uncertain digits.
bool ReadsMoreSurely(const CwDecoding& reading, const CwDecoding& other,
                     const CwDecoderSettings& settings, double times) {
    const auto sure = static_cast<double>(SureDigits(reading));
    const auto otherSure = static_cast<double>(SureDigits(other));
    return sure > otherSure && sure >= times * otherSure &&
           sure >= kNearlyAllSure * static_cast<double>(Likeness(reading, settings));
}

// Which readings DecodeAlong makes besides the slots'.
enum class TimedReading { None, Full };

// Reads the keying along one tone's track: on slots a dot long at the speed found or given
// (`dot`), and where the keying's timing is measured afresh (no dot given, or keying known to
// depart from the textbook's) also at that timing, which reads keyers other than the
// textbook's. The slots' reading first.
std::vector<CwDecoding> DecodeAlong(SampleSource& source, const ToneTrack& track,
                                    std::span<const ToneTrack> carriers,
                                    const CwDecoderSettings& settings, std::optional<double> dot,
                                    const Progress& report,
                                    TimedReading timedReading = TimedReading::Full,
                                    FrameRange range = {}) {
    // With the dot known, the keying is read at its own timing only where that departs from
    // the textbook's.
    const OwnTiming ownTiming = dot.has_value() && settings.ownTiming == OwnTiming::Weighed
                                    ? OwnTiming::WhereNeeded
                                    : settings.ownTiming;
    const bool onlyWhereNeeded = ownTiming == OwnTiming::WhereNeeded;
    PartwiseDecoding slotted(track, false);
    PartwiseDecoding timed(track, true);
    bool slotsMissedALine = false;  // found keying but read no whole line in it
    if (range.end < 0) {
        range.end = source.frames();
    }
    const std::vector<Part> parts = Parts(range, source.sampleRate());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        const double share = 1.0 / static_cast<double>(parts.size());
        const Baseband baseband =
            MixToBaseband(source, track, part.first, part.end,
                          report.Part(p * share, (p + 1) * share), carriers, range.gainSwings);
        const bool openEnd = settings.openEnd && p + 1 == parts.size();
        // The speed as found in the first part with keying, near the hint where one is given;
        // each part then follows small changes of it.
        bool slotsDoubt = false;
        if (const std::optional<WeighedSlots> weighed =
                WeighPart(baseband, dot, settings.wpm, settings.spinHz)) {
            dot = weighed->slots.dotSeconds;
            std::vector<DecodedCharacter> characters =
                ReadCharacters(*weighed, part, settings.lines, openEnd);
            slotsMissedALine =
                slotsMissedALine || (weighed->weights.signalFound && !settings.lines.empty() &&
                                     !DigitsRead(characters, settings.lines).second);
            slotsDoubt = ReadsDoubtfully(characters, settings.lines);
            slotted.Add(*weighed, part, std::move(characters));
        }
        if (timedReading == TimedReading::Full) {
            ReadTimedPart(baseband, part, settings, openEnd, onlyWhereNeeded && !slotsDoubt, timed);
        }
    }
    std::vector<CwDecoding> decodings{slotted.Take()};
    // Textbook keying is read best on the slots: the other reading is taken there only where
    // it reads far more digits surely (timing jitter, which the slots cannot follow), or as
    // the settings ask.
    if (timed.started()) {
        CwDecoding other = timed.Take();
        const double surer = onlyWhereNeeded ? kMoreSureDigitsWhereSlotsDoubt : kFarMoreSureDigits;
        if (timed.departs() || ReadsMoreSurely(other, decodings.front(), settings, surer) ||
            (ownTiming == OwnTiming::Tried && slotsMissedALine) ||
            ownTiming == OwnTiming::Followed) {
            decodings.push_back(std::move(other));
        }
    }
    return decodings;
}

// The signal sought, found: a whole labelled line read, or with no layout any keying.
bool IsTheSignalSought(const CwDecoding& decoding, const CwDecoderSettings& settings) {
    if (settings.keyedIsEnough) {
        return decoding.signalFound;
    }
    return HoldsAWholeLine(decoding, settings.lines);
}

// Keeps the decoding that reads most like what was asked for.
class BestDecoding {
  public:
    explicit BestDecoding(const CwDecoderSettings& settings) : settings_(settings) {}

    // True when this one reads as the signal sought: no need to look further.
    bool Offer(CwDecoding decoding) {
        const std::size_t likeness = Likeness(decoding, settings_);
        const bool found = IsTheSignalSought(decoding, settings_);
        if (!offered_ || likeness > likeness_) {
            best_ = std::move(decoding);
            likeness_ = likeness;
            offered_ = true;
        }
        return found;
    }
    CwDecoding Take() { return std::move(best_); }

  private:
    const CwDecoderSettings& settings_;
    CwDecoding best_;
    std::size_t likeness_ = 0;
    bool offered_ = false;
};

// A stretch of the recording, from `from` up to `to` in seconds.
struct Span {
    double from;
    double to;
    bool Holds(double seconds) const { return seconds >= from && seconds < to; }
};

// The stretches of at least kLongestUnreadSeconds, up to `endSeconds`, with no whole line read:
// a line the track left halfway is read again on another tone.
std::vector<Span> UnreadSpans(const CwDecoding& decoding, std::span<const LabelledLine> lines,
                              double endSeconds) {
    std::vector<Span> spans;
    double from = 0;
    double lineStart = 0;
    for (const DecodedCharacter& c : decoding.characters) {
        const int line = c.lattice.beaconLine;
        if (line < 0) {
            continue;
        }
        if (c.lattice.digit == 1) {
            lineStart = c.startSeconds;
        }
        if (c.lattice.digit != lines[static_cast<std::size_t>(line)].digits) {
            continue;
        }
        if (lineStart - from >= kLongestUnreadSeconds) {
            spans.push_back({from, lineStart});
        }
        from = std::max(from, c.endSeconds);
    }
    if (endSeconds - from >= kLongestUnreadSeconds) {
        spans.push_back({from, endSeconds});
    }
    return spans;
}

std::vector<DecodedCharacter> CharactersWithin(const CwDecoding& decoding, const Span& span) {
    std::vector<DecodedCharacter> within;
    std::copy_if(decoding.characters.begin(), decoding.characters.end(), std::back_inserter(within),
                 [&](const DecodedCharacter& c) { return span.Holds(c.startSeconds); });
    return within;
}

// The decoding with another's characters, slots and track in place of its own within a span.
void SpliceIn(CwDecoding& decoding, const CwDecoding& other, const Span& span) {
    std::erase_if(decoding.characters,
                  [&](const DecodedCharacter& c) { return span.Holds(c.startSeconds); });
    std::vector<DecodedCharacter> within = CharactersWithin(other, span);
    decoding.characters.insert(decoding.characters.end(), within.begin(), within.end());
    std::stable_sort(decoding.characters.begin(), decoding.characters.end(),
                     [](const DecodedCharacter& a, const DecodedCharacter& b) {
                         return a.startSeconds < b.startSeconds;
                     });
    struct Slot {
        double seconds;
        float signalToNoise;
        float relativePower;
    };
    std::vector<Slot> slots;
    const auto keep = [&](const CwDecoding& from, bool inSpan) {
        for (std::size_t k = 0; k < from.slotSeconds.size(); ++k) {
            if (span.Holds(from.slotSeconds[k]) == inSpan) {
                slots.push_back(
                    {from.slotSeconds[k], from.slotSignalToNoise[k], from.slotRelativePower[k]});
            }
        }
    };
    keep(decoding, false);
    keep(other, true);
    std::stable_sort(slots.begin(), slots.end(),
                     [](const Slot& a, const Slot& b) { return a.seconds < b.seconds; });
    decoding.slotSeconds.clear();
    decoding.slotSignalToNoise.clear();
    decoding.slotRelativePower.clear();
    for (const Slot& slot : slots) {
        decoding.slotSeconds.push_back(slot.seconds);
        decoding.slotSignalToNoise.push_back(slot.signalToNoise);
        decoding.slotRelativePower.push_back(slot.relativePower);
    }
    decoding.track = decoding.track.Spliced(other.track, span.from, span.to);
}

// Of the readings, the one that reads a whole line within the span and the most digits there.
const CwDecoding* BestWithin(const std::vector<CwDecoding>& readings, const Span& span,
                             std::span<const LabelledLine> lines) {
    const CwDecoding* best = nullptr;
    std::size_t bestDigits = 0;
    for (const CwDecoding& reading : readings) {
        const auto [digits, whole] = DigitsRead(CharactersWithin(reading, span), lines);
        if (whole && digits > bestDigits) {
            best = &reading;
            bestDigits = digits;
        }
    }
    return best;
}

// Where the decoding reads no line for a long while, the next strongest tones, keeping clear
// of those tried, are read, and what they read as the beacon's lines is taken there.
void ReadUnreadOnOtherTones(SampleSource& source, ToneSearch search,
                            std::span<const ToneTrack> carriers, const CwDecoderSettings& settings,
                            CwDecoding& decoding, const Progress& report) {
    if (settings.lines.empty() || settings.keyedIsEnough ||
        !HoldsAWholeLine(decoding, settings.lines)) {
        return;
    }
    const double endSeconds = source.frames() >= 0
                                  ? static_cast<double>(source.frames()) / source.sampleRate()
                                  : decoding.characters.back().endSeconds;
    search.avoid.push_back(decoding.track);
    for (int k = 0; k < kMostTonesForUnread; ++k) {
        const std::vector<Span> spans = UnreadSpans(decoding, settings.lines, endSeconds);
        if (spans.empty()) {
            return;
        }
        const Progress part = report.Part(static_cast<double>(k) / kMostTonesForUnread,
                                          static_cast<double>(k + 1) / kMostTonesForUnread);
        const ToneTrack track = TrackTone(source, search, part.Part(0.0, 0.4));
        if (track.empty()) {
            return;
        }
        const double rate = source.sampleRate();
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const Span& span = spans[i];
            const FrameRange range{
                static_cast<std::int64_t>(std::max(0.0, span.from - kUnreadMarginSeconds) * rate),
                static_cast<std::int64_t>(std::min(endSeconds, span.to + kUnreadMarginSeconds) *
                                          rate),
                GainSwings::TakenOut};
            const std::vector<CwDecoding> readings = DecodeAlong(
                source, track, carriers, settings, settings.knownDotSeconds,
                part.Part(
                    0.4 + 0.6 * static_cast<double>(i) / static_cast<double>(spans.size()),
                    0.4 + 0.6 * static_cast<double>(i + 1) / static_cast<double>(spans.size())),
                TimedReading::Full, range);
            if (const CwDecoding* reading = BestWithin(readings, span, settings.lines)) {
                SpliceIn(decoding, *reading, span);
            }
        }
        search.avoid.push_back(track);
    }
}

}  // namespace

// The strongest keyed tone first; when it does not read as the beacon (another station, a
// steady carrier), the next strongest, keeping clear of those tried. A keyed signal that reads
// as nothing is read again at speeds around the one measured, which weak fast keying can
// mislead.
CwDecoding DecodeCw(SampleSource& source, const CwDecoderSettings& settings) {
    Progress progress(settings.progress);
    ToneSearch search;
    search.hintHz = settings.toneHz;
    search.hintHalfWidthHz = settings.toneHalfWidthHz;
    for (const double hz : settings.avoidHz) {
        search.avoid.push_back(ToneTrack({0, 1}, {hz, hz}));
    }
    std::vector<double> passedOver;
    BestDecoding best(settings);
    std::vector<ToneTrack> carriers;
    for (const double hz : settings.carrierHz) {
        carriers.push_back(ToneTrack({0, 1}, {hz, hz}));
    }
    for (int attempt = 0; attempt < kMostSignalsTried; ++attempt) {
        const Progress attemptProgress =
            progress.Part(progress.done(), (1.0 + progress.done()) / 2);
        const ToneTrack track = TrackTone(source, search, attemptProgress.Part(0.0, 0.4));
        if (track.empty()) {
            break;
        }
        // A tone passed over may be a louder station driving the receiver's AGC.
        const FrameRange range{.gainSwings = attempt > 0 ? GainSwings::TakenOut : GainSwings::Kept};
        std::vector<CwDecoding> readings =
            DecodeAlong(source, track, carriers, settings, settings.knownDotSeconds,
                        attemptProgress.Part(0.4, 1.0), TimedReading::Full, range);
        const double measuredDot = readings.front().dotSeconds;
        const bool slotsKeyed = readings.front().signalFound;
        bool keyed = false;
        bool found = false;
        if (settings.ownTiming == OwnTiming::Followed) {
            // Where both read as much, the timing followed.
            std::reverse(readings.begin(), readings.end());
        }
        for (CwDecoding& reading : readings) {
            keyed = keyed || reading.signalFound;
            found = best.Offer(std::move(reading)) || found;
        }
        for (std::size_t s = 0; slotsKeyed && !found && s < kSpeedsTriedAgain.size(); ++s) {
            found = best.Offer(DecodeAlong(source, track, carriers, settings,
                                           measuredDot * kSpeedsTriedAgain[s], Progress({}),
                                           TimedReading::None, range)
                                   .front());
        }
        if (found) {
            break;
        }
        search.avoid.push_back(track);
        passedOver.push_back(track.Mean());
        if (!keyed) {
            carriers.push_back(track);  // unkeyed: notched out of the next tries
        }
    }
    CwDecoding decoding = best.Take();
    ReadUnreadOnOtherTones(source, search, carriers, settings, decoding,
                           progress.Part(progress.done(), 1.0));
    progress.Report(1.0);
    for (const double hz : passedOver) {
        if (std::abs(hz - decoding.toneHz) > 1) {
            decoding.passedOverHz.push_back(hz);
        }
    }
    for (const ToneTrack& carrier : carriers) {
        decoding.carrierHz.push_back(carrier.Mean());
    }
    return decoding;
}

std::size_t Likeness(const CwDecoding& decoding, const CwDecoderSettings& settings) {
    if (settings.lines.empty()) {
        return decoding.signalFound ? decoding.characters.size() : 0;
    }
    return static_cast<std::size_t>(
        std::count_if(decoding.characters.begin(), decoding.characters.end(),
                      [](const DecodedCharacter& c) { return c.lattice.beaconLine >= 0; }));
}

bool HoldsAWholeLine(const CwDecoding& decoding, std::span<const LabelledLine> lines) {
    if (lines.empty()) {
        return decoding.signalFound;
    }
    return std::any_of(
        decoding.characters.begin(), decoding.characters.end(), [&](const DecodedCharacter& c) {
            const int line = c.lattice.beaconLine;
            return line >= 0 && c.lattice.digit == lines[static_cast<std::size_t>(line)].digits;
        });
}

double CwDecoding::SnrDb(double fromSeconds, double toSeconds) const {
    std::vector<float> ratios;
    for (std::size_t k = 0; k < slotSeconds.size(); ++k) {
        if (slotSeconds[k] >= fromSeconds && slotSeconds[k] <= toSeconds &&
            slotSignalToNoise[k] >= kClearSignalToNoise) {
            ratios.push_back(slotSignalToNoise[k]);
        }
    }
    if (ratios.empty() || dotSeconds <= 0) {
        return 0;
    }
    // The key-down level where the signal is strongest: fading and slots that straddle an
    // edge only lower it.
    const std::size_t upper = ratios.size() * 3 / 4;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(upper),
                     ratios.end());
    // Over one dot the matched filter gathers the tone's energy against noise in 1 / dot Hz.
    return 10 * std::log10(std::max<double>(ratios[upper], 1e-6) / (2500.0 * dotSeconds));
}

char DecodedCharacter::Shown() const {
    constexpr double kUnreadableMargin = 0.3;
    return lattice.margin < kUnreadableMargin && lattice.beaconLine < 0 ? kUnreadable
                                                                        : lattice.character;
}

bool DecodedCharacter::ReadSurely() const {
    return lattice.margin >= kSureDigitMargin;
}

std::vector<DecodedWord> CwDecoding::Words() const {
    std::vector<DecodedWord> words;
    for (const DecodedCharacter& c : characters) {
        if (words.empty() || c.lattice.startsWord) {
            words.push_back({{}, c.startSeconds, c.endSeconds, {}});
        }
        DecodedWord& word = words.back();
        word.text += c.Shown();
        word.endSeconds = c.endSeconds;
        word.characters.push_back(&c);
    }
    return words;
}

std::string CwDecoding::Text() const {
    std::string text;
    for (const DecodedCharacter& c : characters) {
        if (c.lattice.startsWord && !text.empty()) {
            text += ' ';
        }
        text += c.Shown();
    }
    return text;
}

}  // namespace quorix::dsp
