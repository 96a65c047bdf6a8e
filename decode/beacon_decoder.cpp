#include "beacon_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "characters.h"
#include "hex_field.h"
#include "short_copy.h"

namespace quorix {
namespace {

constexpr std::size_t kFieldCharacters = 2;

constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One beacon line with its two-character fields; positions count characters.
class LineFields {
  public:
    LineFields() = default;
    explicit LineFields(std::string_view line) : line_(line), ascii_(IsAscii(line)) {}

    std::string_view Field(std::size_t first, std::size_t count = kFieldCharacters) const {
        if (ascii_) {
            return first < line_.size() ? line_.substr(first, count) : std::string_view();
        }
        return CharacterSlice(line_, first, count);
    }

    // A field of at most two characters reads as 0 to 255; a missing one as 0. Any byte that
    // is not a hexadecimal digit counts as 0 in its place.
    int Value(std::size_t first) const {
        if (!ascii_) {
            return static_cast<int>(HexToValue(Field(first)).value_or(0.0));
        }
        int value = 0;
        for (const char c : Field(first)) {
            value = value * 16 + std::max(HexByteValue(c), 0);
        }
        return value;
    }

  private:
    std::string_view line_;
    bool ascii_ = true;
};

using Formula = double (*)(double);

// Every reading comes from a field worth 0 to 255, so each channel and the RSSI have 256
// possible texts: each is formatted once, on first use, and reused while the separators stay
// the same. Texts handed out stay where they are until then. Readings are short: each is kept
// in a small entry, so that the tables of all channels fit the processor's nearest cache; a
// longer one (a long decimal separator) is kept apart.
class ReadingTextCache {
  public:
    static constexpr std::size_t kRssiSlot = kChannelCount;  // after the channels

    void UseSeparators(const NumberSeparators& separators) {
        if (separators.decimal != separators_.decimal || separators.group != separators_.group) {
            separators_ = separators;
            for (auto& slot : texts_) {
                slot = {};
            }
            longTexts_.clear();
            rssiColours_ = {};
        }
    }

    // The colour follows the RSSI reading as shown, read back with the same separators.
    Colour RssiColour(int n) {
        std::optional<Colour>& colour = rssiColours_[static_cast<std::size_t>(n)];
        if (!colour) {
            const auto shown = ParseReading(Text(kRssiSlot, n), separators_);
            colour = shown && *shown <= kRssiThresholdVolts ? kLightGreen : kLightRed;
        }
        return *colour;
    }

    // The text of a channel's reading (or the RSSI's, kRssiSlot) for a field's value.
    std::string_view Text(std::size_t slot, int n) {
        ShortText& text = texts_[slot][static_cast<std::size_t>(n)];
        if (text.size == kNotYet) {
            Format(slot, n, text);
        }
        if (text.size == kKeptApart) {
            return longTexts_.at(KeyOf(slot, n));
        }
        return std::string_view(text.bytes.data(), text.size);
    }

  private:
    struct ShortText {
        std::array<char, 15> bytes;
        std::uint8_t size = kNotYet;
    };
    static constexpr std::uint8_t kNotYet = 0;  // a reading is never empty
    static constexpr std::uint8_t kKeptApart = 0xFF;

    static Formula FormulaOf(std::size_t slot) {
        return slot == kRssiSlot ? RssiVolts : kChannels[slot].reading;
    }
    static std::size_t KeyOf(std::size_t slot, int n) {
        return slot * 256 + static_cast<std::size_t>(n);
    }

    void Format(std::size_t slot, int n, ShortText& text) {
        std::string formatted = FormatReading(FormulaOf(slot)(n), separators_);
        if (formatted.size() <= text.bytes.size()) {
            std::copy(formatted.begin(), formatted.end(), text.bytes.begin());
            text.size = static_cast<std::uint8_t>(formatted.size());
        } else {
            longTexts_[KeyOf(slot, n)] = std::move(formatted);
            text.size = kKeptApart;
        }
    }

    NumberSeparators separators_;
    std::array<std::array<ShortText, 256>, kChannelCount + 1> texts_;
    std::unordered_map<std::size_t, std::string> longTexts_;  // nodes that never move
    std::array<std::optional<Colour>, 256> rssiColours_;
};

ReadingTextCache& ReadingTexts(const NumberSeparators& separators) {
    thread_local ReadingTextCache cache;
    cache.UseSeparators(separators);
    return cache;
}

// Joins the pieces into `text` with one copy: the texts are rebuilt for every frame.
void AssignJoined(std::string& text, std::initializer_list<std::string_view> pieces) {
    std::array<char, 64> joined;
    std::size_t size = 0;
    for (const std::string_view piece : pieces) {
        if (size + piece.size() > joined.size()) {
            text.clear();
            for (const std::string_view each : pieces) {
                text.append(each);
            }
            return;
        }
        size = static_cast<std::size_t>(CopyShort(joined.data() + size, piece) - joined.data());
    }
    text.assign(joined.data(), size);
}

void DecodeTimeStamp(const LineFields& line, ReadingTextCache& readings, BeaconTexts& texts) {
    using L = Quo2Layout;
    AssignJoined(texts.date,
                 {MonthAbbreviation(line.Field(L::month, 1)), ", ", line.Field(L::day)});
    AssignJoined(texts.time,
                 {line.Field(L::hour), ":", line.Field(L::minute), ":", line.Field(L::second)});
    const int n = line.Value(L::rssi);
    texts.rssi = readings.Text(ReadingTextCache::kRssiSlot, n);
    texts.rssiColour = readings.RssiColour(n);
}

}  // namespace

std::optional<int> MonthNumber(std::string_view character) {
    if (character.size() != 1) {
        return std::nullopt;
    }
    const char c = character[0];
    if (c >= '1' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'C') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'c') {
        return c - 'a' + 10;
    }
    return std::nullopt;
}

std::string_view MonthAbbreviation(std::string_view character) {
    const std::optional<int> month = MonthNumber(character);
    return month ? kMonthNames[static_cast<std::size_t>(*month - 1)] : "???";
}

void DecodeBeaconTexts(const std::array<std::string_view, kBeaconLineCount>& lines,
                       const NumberSeparators& separators, BeaconTexts& texts) {
    ReadingTextCache& readings = ReadingTexts(separators);
    std::array<LineFields, kBeaconLineCount> fields;
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        fields[k] = LineFields(lines[k]);
        texts.decoded[k] = !lines[k].empty();
    }
    texts.date.clear();
    texts.time.clear();
    texts.rssi = {};
    texts.rssiColour = kLightGrey;
    if (texts.decoded[static_cast<std::size_t>(BeaconLine::Quo2)]) {
        DecodeTimeStamp(fields[static_cast<std::size_t>(BeaconLine::Quo2)], readings, texts);
    }
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        const auto line = static_cast<std::size_t>(kChannels[i].line);
        texts.channels[i] = texts.decoded[line]
                                ? readings.Text(i, fields[line].Value(kChannels[i].firstCharacter))
                                : std::string_view();
    }
}

void DecodeBeaconLines(TelemetryView& view, const NumberSeparators& separators) {
    thread_local BeaconTexts texts;
    std::array<std::string_view, kBeaconLineCount> lines;
    std::copy(view.Text1.begin(), view.Text1.end(), lines.begin());
    DecodeBeaconTexts(lines, separators, texts);
    if (texts.decoded[static_cast<std::size_t>(BeaconLine::Quo2)]) {
        view.Text3[kDateText] = texts.date;
        view.Text3[kTimeText] = texts.time;
        view.Text3[kRssiText] = texts.rssi;
        view.RssiColour = texts.rssiColour;
    }
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        if (texts.decoded[static_cast<std::size_t>(kChannels[i].line)]) {
            view.Text2[i] = texts.channels[i];
        }
    }
}

}  // namespace quorix
