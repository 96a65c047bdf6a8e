#include <gtest/gtest.h>
#include <sndfile.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <set>

#include "audio_file.h"
#include "baseband.h"
#include "beacon_lines.h"
#include "cw_decoder.h"
#include "cw_generator.h"
#include "edit_distance.h"
#include "keying.h"
#include "morse_code.h"
#include "morse_lattice.h"
#include "receiver_gain.h"
#include "spectrum_feed.h"
#include "spin_history.h"
#include "stream_decoder.h"
#include "test_files.h"
#include "tone_tracker.h"

namespace quorix::dsp {
namespace {

namespace fs = std::filesystem;

const std::string kFrame = "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
// Four frames with random values.
const std::string kFourFrames =
    "QUO2 A06B6B99E1E QUO3 6F474C71E198A23F QUO4 F1F6690D "
    "QUO2 A02B7FBAB89 QUO3 2C69D8BA321C983B QUO4 D510D566 "
    "QUO2 A05C19B4973 QUO3 0C45FA44DB333D78 QUO4 FEA21818 "
    "QUO2 A0F048214A4 QUO3 DDE1EB3EE83A2821 QUO4 AD3B1FD6";

CwDecoding Decode(const CwRecording& recording, bool beaconLayout = true) {
    MemorySource source(recording.samples, recording.sampleRate);
    CwDecoderSettings settings;
    if (beaconLayout) {
        settings.lines = BeaconLabelledLines();
    }
    return DecodeCw(source, settings);
}

TEST(MorseCodeTest, EveryCodeIsDistinctAndParisIsFiftyUnits) {
    std::set<std::string_view> codes;
    for (const MorseSymbol& symbol : MorseAlphabet()) {
        EXPECT_TRUE(codes.insert(symbol.code).second) << symbol.character;
    }
    int paris = 0;
    for (const char c : std::string("PARIS")) {
        paris += MorseUnits(*MorseCodeOf(c)) + 3;
    }
    EXPECT_EQ(paris + 4, 50);  // with the word gap: the standard word
    EXPECT_FALSE(MorseCodeOf(kUnreadable).has_value());
}

struct Condition {
    const char* name;
    double wpm;
    double toneHz;
    int sampleRate;
    double snrDb;
    double driftHz = 0;
    double fadingDepth = 0;
    double jitter = 0;
    void (*channel)(CwRecipe&) = nullptr;  // more of the channel
    // The share of the rows' characters that may be read wrong, as the accuracy targets allow
    // under deep fades; none otherwise.
    double wrongShare = 0;
};

void PrintTo(const Condition& c, std::ostream* out) {
    *out << c.name;
}

class BlindDecodingTest : public testing::TestWithParam<Condition> {};

// Blind: no tone or speed given. Each recording holds one beacon frame.
TEST_P(BlindDecodingTest, ReadsTheFrameExactly) {
    const Condition& c = GetParam();
    CwRecipe recipe;
    recipe.text = kFrame;
    recipe.wpm = c.wpm;
    recipe.toneHz = c.toneHz;
    recipe.sampleRate = c.sampleRate;
    recipe.snrDb = c.snrDb;
    recipe.driftHz = c.driftHz;
    recipe.fadingHz = c.fadingDepth > 0 ? 0.1 : 0;
    recipe.fadingDepth = c.fadingDepth;
    recipe.jitter = c.jitter;
    recipe.seed = 7;
    if (c.channel) {
        c.channel(recipe);
    }
    const CwDecoding decoding = Decode(GenerateCw(recipe));
    ASSERT_TRUE(decoding.signalFound);
    const std::string rows = BeaconRowsText(decoding);
    const std::string sentRows = BeaconRowsText(kFrame);
    if (c.wrongShare == 0) {
        EXPECT_EQ(decoding.Text(), kFrame);
        EXPECT_EQ(rows, sentRows);
    } else {
        EXPECT_LE(static_cast<double>(EditDistance(rows, sentRows)),
                  c.wrongShare * static_cast<double>(sentRows.size()))
            << rows;
    }
    EXPECT_NEAR(decoding.toneHz, c.toneHz + c.driftHz / 2, 20 + c.driftHz / 2);
    EXPECT_NEAR(decoding.wpm, c.wpm, 0.05 * c.wpm);
    if (c.snrDb < 100 && !c.channel) {  // interference counts as noise in the estimate
        EXPECT_NEAR(decoding.SnrDb(0, 1e9), c.snrDb, 4.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, BlindDecodingTest,
    testing::Values(Condition{"20wpm_800Hz_8kHz_0dB", 20, 800, 8000, 0},
                    Condition{"25wpm_1000Hz_48kHz_3dB", 25, 1000, 48000, 3},
                    Condition{"15wpm_600Hz_11kHz_10dB", 15, 600, 11025, 10},
                    Condition{"12wpm_2500Hz_22kHz_6dB", 12, 2500, 22050, 6},
                    Condition{"drift_200Hz_10dB", 20, 700, 8000, 10, 200},
                    Condition{"fading_80percent_10dB", 20, 900, 8000, 10, 0, 0.8},
                    Condition{"jitter_5percent_10dB", 20, 800, 8000, 10, 0, 0, 0.05},
                    Condition{"no_noise", 20, 800, 8000, 100},
                    Condition{"silence_between_elements", 20, 800, 8000, 100, 0, 0, 0,
                              [](CwRecipe& r) { r.squelch = true; }},
                    Condition{"second_station_6dB_louder_0dB", 20, 800, 8000, 0, 0, 0, 0,
                              [](CwRecipe& r) { r.otherStation = OtherStation{.relativeDb = 6}; }},
                    Condition{"steady_carrier_10dB_louder_0dB", 20, 800, 8000, 0, 0, 0, 0,
                              [](CwRecipe& r) { r.carrier = SteadyCarrier{}; }},
                    Condition{"doppler_100Hz_per_second_0dB", 20, 800, 8000, 0, 0, 0, 0,
                              [](CwRecipe& r) { r.dopplerHzPerSecond = 100; }},
                    Condition{"static_crashes_0dB", 20, 800, 8000, 0, 0, 0, 0,
                              [](CwRecipe& r) { r.crashesPerSecond = 1.5; }},
                    Condition{"spin_nulls_20dB_3dB", 20, 800, 8000, 3, 0, 0, 0,
                              [](CwRecipe& r) { r.spinNullsPerSecond = 1; }, 0.2},
                    Condition{"fading_15dB_at_0_2Hz_3dB", 20, 800, 8000, 3, 0, 0, 0,
                              [](CwRecipe& r) {
                                  r.fadingHz = 0.2;
                                  r.fadingDepth = 1 - std::pow(10.0, -1.5);
                              },
                              0.1},
                    // Keyers other than the textbook's: their timing is learned from the signal.
                    Condition{"dash_2_8_dots_10dB", 20, 800, 8000, 10, 0, 0, 0,
                              [](CwRecipe& r) { r.dashDots = 2.8; }},
                    Condition{"dash_3_3_dots_soft_edges_minus_3dB", 20, 800, 8000, -3, 0, 0, 0,
                              [](CwRecipe& r) {
                                  r.dashDots = 3.3;
                                  r.edgeSeconds = 0.006;
                              }},
                    Condition{"jitter_5percent_an_element_minus_6dB", 20, 800, 8000, -6, 0, 0, 0,
                              [](CwRecipe& r) {
                                  r.relativeJitter = 0.05;
                                  r.wordGapShare = 1.1;
                              }},
                    Condition{"farnsworth_25_15_minus_6dB", 25, 800, 8000, -6, 0, 0, 0,
                              [](CwRecipe& r) { r.spacingWpm = 15; }},
                    Condition{"farnsworth_20_10_10dB", 20, 800, 8000, 10, 0, 0, 0,
                              [](CwRecipe& r) { r.spacingWpm = 10; }}),
    [](const testing::TestParamInfo<Condition>& info) { return std::string(info.param.name); });

// A pass longer than the parts the decoder reads it in: nothing lost or doubled where parts
// meet.
TEST(BlindDecodingTest, LongPassReadInParts) {
    CwRecipe recipe;
    for (int frame = 0; frame < 15; ++frame) {
        recipe.text += (frame ? " " : "") + kFrame;
    }
    recipe.wpm = 20;
    recipe.snrDb = 10;
    const CwRecording recording = GenerateCw(recipe);
    ASSERT_GT(recording.samples.size(), static_cast<std::size_t>(11 * 60 * recipe.sampleRate));
    EXPECT_EQ(Decode(recording).Text(), recipe.text);
}

// At -10 dB noise breaks the marks into short runs, which a fraction of the dot fits as well as
// the dot does: the decoder must still find the keying at its own speed and read most of it.
TEST(BlindDecodingTest, KeyingBrokenIntoShortRunsIsReadAtItsOwnSpeed) {
    CwRecipe recipe;
    recipe.text = kFourFrames;
    recipe.wpm = 20;
    recipe.snrDb = -10;
    recipe.seed = 1;
    const CwDecoding decoding = Decode(GenerateCw(recipe));
    EXPECT_NEAR(decoding.wpm, recipe.wpm, 0.5);
    const std::string rows = BeaconRowsText(decoding);
    const std::string sentRows = BeaconRowsText(recipe.text);
    EXPECT_LE(EditDistance(rows, sentRows), sentRows.size() / 10) << rows;
}

// Weak keying at a keyer's own timing, 1 dB under the -6 dB it is meant to read whole: noise
// shortens the marks it measures and breaks some, and with wide spacing leaves gaps between
// those of elements and characters. Most of it must still be read.
TEST(BlindDecodingTest, WeakKeyingIsReadAtItsOwnTiming) {
    const std::vector<std::pair<const char*, void (*)(CwRecipe&)>> keyers{
        {"dash 3.3 dots", [](CwRecipe& r) { r.dashDots = 3.3; }},
        {"dash 3.6 dots", [](CwRecipe& r) { r.dashDots = 3.6; }},
        {"Farnsworth 25/15",
         [](CwRecipe& r) {
             r.wpm = 25;
             r.spacingWpm = 15;
         }},
    };
    for (const auto& [name, keyer] : keyers) {
        CwRecipe recipe;
        recipe.text = kFourFrames;
        recipe.snrDb = -7;
        recipe.seed = 3;
        keyer(recipe);
        const std::string rows = BeaconRowsText(Decode(GenerateCw(recipe)));
        const std::string sentRows = BeaconRowsText(recipe.text);
        EXPECT_LE(EditDistance(rows, sentRows), sentRows.size() / 50) << name << "\n" << rows;
    }
}

// Slots for a text, each +8 key-down or -8 key-up, as a clean recording would give.
std::vector<float> SlotsFor(const std::string& text) {
    std::vector<float> slots(10, -8.0f);
    for (const char c : text) {
        if (c == ' ') {
            slots.insert(slots.end(), 4, -8.0f);
            continue;
        }
        const std::string_view code = *MorseCodeOf(c);
        for (std::size_t i = 0; i < code.size(); ++i) {
            slots.insert(slots.end(), code[i] == '-' ? 3 : 1, 8.0f);
            slots.insert(slots.end(), i + 1 < code.size() ? 1 : 3, -8.0f);
        }
    }
    slots.insert(slots.end(), 10, -8.0f);
    return slots;
}

std::string TextOf(const std::vector<LatticeCharacter>& characters) {
    std::string text;
    for (const LatticeCharacter& c : characters) {
        if (c.startsWord && !text.empty()) {
            text += ' ';
        }
        text += c.character;
    }
    return text;
}

// A noise burst fills the gap between the last two dots of a B (-...), so that it looks like
// a K (-.-). As plain text it reads K; where the beacon layout allows only a hexadecimal digit
// it is read as the likeliest one, B.
TEST(MorseLatticeTest, BeaconLayoutReadsADoubtfulCharacterAsAHexDigit) {
    std::vector<float> slots = SlotsFor("QUO3 00B9 QUO4 80FF");
    const std::vector<float> clean = slots;
    const std::size_t b = SlotsFor("QUO3 00").size() - 10;
    slots[b + 7] = 4.0f;

    EXPECT_EQ(TextOf(ReadMorse(clean, {})), "QUO3 00B9 QUO4 80FF");
    EXPECT_EQ(TextOf(ReadMorse(slots, {})), "QUO3 00K9 QUO4 80FF");
    const std::vector<LatticeCharacter> beacon = ReadMorse(slots, BeaconLabelledLines());
    EXPECT_EQ(TextOf(beacon), "QUO3 00B9 QUO4 80FF");
    const LatticeCharacter& digit = beacon[6];
    EXPECT_EQ(digit.character, 'B');
    EXPECT_EQ(digit.beaconLine, 1);
    EXPECT_EQ(digit.digit, 3);
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(digit.runnerUp)));
}

// Noise in the gap after the first dot of a 5 (.....) makes it look a little like a B (-...):
// still read as 5, but with a lead small enough to be named as uncertain.
TEST(MorseLatticeTest, MarginTellsHowSureADigitIs) {
    std::vector<float> slots = SlotsFor("QUO4 80F5");
    const std::size_t five = SlotsFor("QUO4 80F").size() - 10;
    const std::vector<LatticeCharacter> clean = ReadMorse(slots, BeaconLabelledLines());
    slots[five + 1] = -2.0f;
    const std::vector<LatticeCharacter> doubtful = ReadMorse(slots, BeaconLabelledLines());
    ASSERT_EQ(TextOf(doubtful), "QUO4 80F5");
    EXPECT_GT(clean.back().margin, 3.0);
    EXPECT_LT(doubtful.back().margin, 3.0);
    EXPECT_EQ(doubtful.back().runnerUp, 'B');
}

class AudioFileTest : public testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    test_files::ScratchFolder scratch_{"quorix-dsp"};
    const fs::path& dir_ = scratch_.path();
};

struct Format {
    const char* name;
    int format;
    int sampleRate;
    int channels;
};

// Every format, width and rate, read through the file and mixed to mono.
TEST_F(AudioFileTest, ReadsCommonFormatsWidthsRatesAndChannels) {
    const Format formats[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 1},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, 1},
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2},
    };
    const std::string text = "QUO4 80FFD3D4 QUO4 80FFD3D4";
    for (const Format& f : formats) {
        CwRecipe recipe;
        recipe.text = text;
        recipe.sampleRate = f.sampleRate;
        recipe.snrDb = 15;
        recipe.wpm = 25;
        const CwRecording recording = GenerateCw(recipe);
        std::vector<float> interleaved;
        for (const float sample : recording.samples) {
            for (int c = 0; c < f.channels; ++c) {
                interleaved.push_back(c == 0 ? sample : 0.5f * sample);
            }
        }
        SF_INFO info{};
        info.samplerate = f.sampleRate;
        info.channels = f.channels;
        info.format = f.format;
        SNDFILE* file = sf_open(Path(f.name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << f.name << ": " << sf_strerror(nullptr);
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        sf_writef_float(file, interleaved.data(),
                        static_cast<sf_count_t>(recording.samples.size()));
        sf_close(file);

        std::string error;
        auto audio = AudioFile::Open(Path(f.name), error);
        ASSERT_TRUE(audio) << f.name << ": " << error;
        EXPECT_EQ(audio->sampleRate(), f.sampleRate);
        FileSource source(std::move(audio));
        const CwDecoding decoding = DecodeCw(source, BeaconDecoderSettings());
        EXPECT_EQ(decoding.Text(), text) << f.name;
    }
}

// A second, independent source of Morse audio: ebook2cw's keyer, its own edges and timing,
// with white noise added here (SNR in 2,500 Hz). Fast keying in weak noise shows whether the
// slots stay on the keying, and line up from the start.
TEST_F(AudioFileTest, ReadsAnotherKeyersRecordingInNoise) {
    if (std::system("command -v ebook2cw >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ebook2cw is not installed";
    }
    struct Keyed {
        double wpm;
        double toneHz;
        double snrDb;
    };
    const std::string twoFrames = kFrame + " " + kFrame;
    for (const Keyed k : {Keyed{22, 650, -3}, Keyed{30, 800, -5}, Keyed{30, 800, -6}}) {
        CwRecipe recipe;
        recipe.text = twoFrames;
        recipe.wpm = k.wpm;
        recipe.toneHz = k.toneHz;
        recipe.snrDb = k.snrDb;
        const auto keying =
            OtherKeyersKeying(recipe.text, recipe.wpm, recipe.toneHz, recipe.sampleRate, dir_);
        ASSERT_TRUE(keying);
        recipe.keying = *keying;
        const CwDecoding decoding = Decode(GenerateCw(recipe));
        EXPECT_EQ(decoding.Text(), twoFrames) << k.wpm << " WPM";
        EXPECT_NEAR(decoding.toneHz, k.toneHz, 10);
        EXPECT_NEAR(decoding.wpm, k.wpm, 1.5);
    }
}

TEST_F(AudioFileTest, BadRecordingsGiveAReasonOrNothing) {
    std::string error;
    {
        std::ofstream(Path("text.wav")) << "not audio at all";
        std::ofstream(Path("empty.wav"));
    }
    EXPECT_FALSE(AudioFile::Open(Path("text.wav"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AudioFile::Open(Path("empty.wav"), error));
    EXPECT_FALSE(AudioFile::Open(Path("missing.wav"), error));

    CwRecipe recipe;
    recipe.text = kFrame;
    recipe.snrDb = 10;
    const CwRecording recording = GenerateCw(recipe);
    ASSERT_TRUE(WriteAudioFile(Path("whole.wav"), recording.samples, recording.sampleRate));
    const auto size = fs::file_size(Path("whole.wav"));
    fs::copy_file(Path("whole.wav"), Path("cut.wav"));
    fs::resize_file(Path("cut.wav"), size / 3);

    const std::vector<float> silence(8000 * 20, 0.0f);
    std::vector<float> noise(8000 * 20);
    std::mt19937 random(3);
    std::normal_distribution<float> gaussian(0.0f, 0.1f);
    for (float& sample : noise) {
        sample = gaussian(random);
    }
    const std::vector<float> oneSecond(recording.samples.begin() + 8000,
                                       recording.samples.begin() + 16000);
    ASSERT_TRUE(WriteAudioFile(Path("silence.wav"), silence, 8000));
    ASSERT_TRUE(WriteAudioFile(Path("noise.wav"), noise, 8000));
    ASSERT_TRUE(WriteAudioFile(Path("second.wav"), oneSecond, 8000));
    for (const char* name : {"cut.wav", "silence.wav", "noise.wav", "second.wav"}) {
        auto audio = AudioFile::Open(Path(name), error);
        ASSERT_TRUE(audio) << name;
        FileSource source(std::move(audio));
        const CwDecoding decoding = DecodeCw(source, BeaconDecoderSettings());
        if (std::string(name) != "cut.wav") {
            EXPECT_TRUE(decoding.characters.empty()) << name << ": " << decoding.Text();
        } else {
            EXPECT_TRUE(kFrame.starts_with(decoding.Text().substr(0, 4))) << decoding.Text();
        }
    }
}

// A minimal WAV header over `payload`: a file can claim what no encoder would write.
std::string WavFile(int channels, int rate, int bitsPerSample, const std::string& payload) {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    const int blockAlign = channels * bitsPerSample / 8;
    bytes += "RIFF";
    put(static_cast<std::uint32_t>(36 + payload.size()), 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate * blockAlign), 4);
    put(static_cast<std::uint32_t>(blockAlign), 2);
    put(static_cast<std::uint32_t>(bitsPerSample), 2);
    bytes += "data";
    put(static_cast<std::uint32_t>(payload.size()), 4);
    return bytes + payload;
}

// Headers the decoder cannot take are refused in words, before any buffer is sized by them.
TEST_F(AudioFileTest, RefusesRatesAndChannelCountsBeyondWhatItTakes) {
    struct Case {
        const char* name;
        int channels;
        int rate;
        const char* reason;
    };
    for (const Case& c : {Case{"many.wav", 1024, 768000, "its sample rate, 768000 Hz, is outside"},
                          Case{"wide.wav", 1024, 48000, "it has 1024 channels; at most 16"},
                          Case{"slow.wav", 1, 4000, "its sample rate, 4000 Hz, is outside"}}) {
        test_files::WriteFile(dir_ / c.name,
                              WavFile(c.channels, c.rate, 16, std::string(20000, '\0')));
        std::string error;
        EXPECT_FALSE(AudioFile::Open(Path(c.name), error)) << c.name;
        EXPECT_TRUE(error.starts_with(c.reason)) << c.name << ": " << error;
    }
}

// Damaged recordings decode what is there: a cut OGG claims the largest length there is, and
// a float file may hold samples that are not numbers.
TEST_F(AudioFileTest, DamagedRecordingsDecodeWhatIsThere) {
    CwRecipe recipe;
    recipe.text = kFrame;
    recipe.snrDb = 10;
    CwRecording recording = GenerateCw(recipe);

    ASSERT_TRUE(WriteAudioFile(Path("whole.ogg"), recording.samples, recording.sampleRate));
    fs::copy_file(Path("whole.ogg"), Path("cut.ogg"));
    fs::resize_file(Path("cut.ogg"), fs::file_size(Path("whole.ogg")) / 2);

    // Not numbers in the lead-in, before the keying starts.
    for (const std::size_t at : {100, 2000, 4000}) {
        recording.samples[at] = std::numeric_limits<float>::quiet_NaN();
    }
    recording.samples[3000] = std::numeric_limits<float>::infinity();
    // Written as they are: the project's writer would scale by the infinite peak.
    SF_INFO info{};
    info.samplerate = recording.sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(Path("nan.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, recording.samples.data(),
                    static_cast<sf_count_t>(recording.samples.size()));
    sf_close(file);

    std::string error;
    auto cut = AudioFile::Open(Path("cut.ogg"), error);
    ASSERT_TRUE(cut) << error;
    EXPECT_LT(cut->frames(), static_cast<std::int64_t>(recording.samples.size()) + 1);
    FileSource cutSource(std::move(cut));
    const CwDecoding cutDecoding = DecodeCw(cutSource, BeaconDecoderSettings());
    EXPECT_TRUE(kFrame.starts_with(cutDecoding.Text().substr(0, 4))) << cutDecoding.Text();

    auto withNan = AudioFile::Open(Path("nan.wav"), error);
    ASSERT_TRUE(withNan) << error;
    FileSource nanSource(std::move(withNan));
    EXPECT_EQ(DecodeCw(nanSource, BeaconDecoderSettings()).Text(), kFrame);
}

// A stream that cannot go back, as a pipe: a part after the start cannot be reached. The
// sanitized build's leak check sees whether the mixer's oscillator and filter were freed.
TEST(BasebandTest, PartOfAStreamThatCannotSeekIsEmpty) {
    class Stream : public MemorySource {
      public:
        using MemorySource::MemorySource;
        bool Seek(std::int64_t) override { return false; }
    };
    const std::vector<float> samples(8000, 0.1f);
    Stream stream(samples, 8000);
    const ToneTrack track({0.0}, {600.0});
    EXPECT_TRUE(MixToBaseband(stream, track, 4000, 8000).samples.empty());
    EXPECT_FALSE(MixToBaseband(stream, track, 0, 8000).samples.empty());
}

// Slots of noise alone, as a fast speed estimate cuts a quarter of an hour of it: now and then a
// few stand clear by chance, but never for seconds on end as keying does.
TEST(KeyingTest, NoiseAloneIsNoKeyedSignalHoweverLong) {
    std::mt19937 random(11);
    std::exponential_distribution<float> noiseEnergy(1.0f);
    SlotSeries slots;
    slots.dotSeconds = 0.023;
    for (int k = 0; k < 40000; ++k) {  // a quarter of an hour
        slots.energy.push_back(noiseEnergy(random));
        slots.startSeconds.push_back(k * slots.dotSeconds);
    }
    EXPECT_FALSE(WeighSlots(slots).signalFound);

    // Five seconds of keying in it: dots and dashes at 10 dB over the noise.
    const std::string keying = "1011101110100010111010001110111011100010101110";
    for (std::size_t k = 0; k < 220; ++k) {
        slots.energy[20000 + k] += keying[k % keying.size()] == '1' ? 10.0f : 0.0f;
    }
    EXPECT_TRUE(WeighSlots(slots).signalFound);
}

// The live decoder hears the same words wherever the stream starts and however its blocks are
// cut: where a stretch ends in the middle of a line, the line reads as going on.
TEST(StreamDecoderTest, SameWordsWhereverTheStreamStartsAndHoweverItArrives) {
    CwRecipe recipe;
    recipe.text = kFrame + " " + kFrame;
    recipe.snrDb = 20;
    recipe.leadSeconds = 4;
    const CwRecording recording = GenerateCw(recipe);
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> blockSize(1, 4000);
    for (const double startSeconds : {0.0, 0.25, 0.5, 0.75}) {
        std::string heard;
        CwDecoderSettings settings;
        settings.lines = BeaconLabelledLines();
        StreamDecoder decoder(recording.sampleRate, settings,
                              [&](const StreamedWord& word) { heard += word.text + " "; });
        std::span<const float> rest(recording.samples);
        rest = rest.subspan(static_cast<std::size_t>(startSeconds * recording.sampleRate));
        while (!rest.empty()) {
            const std::size_t size = std::min(blockSize(random), rest.size());
            decoder.Feed(rest.first(size));
            rest = rest.subspan(size);
        }
        decoder.Finish();
        EXPECT_EQ(heard, recipe.text + " ") << "the stream starting " << startSeconds << " s in";
    }
}

// A pass comes up out of the noise, and the beacon falls silent for a while between frames:
// long noise alone must not draw the decoder away from where the beacon begins again.
TEST(StreamDecoderTest, FramesComingUpOutOfLongNoiseAreReadWhole) {
    CwRecipe recipe;
    recipe.text = kFrame;
    recipe.snrDb = 10;
    recipe.leadSeconds = 25;
    std::vector<float> stream = GenerateCw(recipe).samples;  // noise, a frame, noise
    recipe.seed = 2;
    const CwRecording again = GenerateCw(recipe);
    stream.insert(stream.end(), again.samples.begin(), again.samples.end());
    std::string heard;
    CwDecoderSettings settings;
    settings.lines = BeaconLabelledLines();
    StreamDecoder decoder(again.sampleRate, settings,
                          [&](const StreamedWord& word) { heard += word.text + " "; });
    constexpr std::size_t kBlock = 160;  // 20 ms
    for (std::size_t at = 0; at < stream.size(); at += kBlock) {
        decoder.Feed(
            std::span<const float>(stream).subspan(at, std::min(kBlock, stream.size() - at)));
    }
    decoder.Finish();
    EXPECT_EQ(heard, kFrame + " " + kFrame + " ");
}

// A steady carrier stronger than the beacon beside it is notched out when the decoder locks;
// it must stay so while the decoder follows the beacon's tone with a narrow search.
TEST(StreamDecoderTest, ACarrierBesideTheBeaconStaysNotchedOutWhileItIsFollowed) {
    CwRecipe recipe;
    recipe.text = kFrame + " " + kFrame;
    recipe.snrDb = -3;
    recipe.carrier = SteadyCarrier{};  // 80 Hz away, 10 dB over the beacon
    recipe.seed = 3;
    const CwRecording recording = GenerateCw(recipe);
    std::string heard;
    StreamDecoder decoder(recording.sampleRate, BeaconDecoderSettings(),
                          [&](const StreamedWord& word) { heard += word.text + " "; });
    constexpr std::size_t kBlock = 160;  // 20 ms
    for (std::size_t at = 0; at < recording.samples.size(); at += kBlock) {
        decoder.Feed(std::span<const float>(recording.samples)
                         .subspan(at, std::min(kBlock, recording.samples.size() - at)));
    }
    decoder.Finish();
    EXPECT_EQ(heard, recipe.text + " ");
}

// A tone chosen while the stream runs (a click on the waterfall) is followed from there: of
// two beacons on the air, the weaker one chosen is read, not the stronger the search would take.
TEST(StreamDecoderTest, FollowsTheToneChosenNotTheStrongerSignal) {
    CwRecipe weaker;
    weaker.text = kFrame;
    weaker.toneHz = 700;
    weaker.snrDb = 8;
    CwRecipe stronger = weaker;
    stronger.text = "QUO2 B0212304510 QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
    stronger.toneHz = 1450;
    stronger.snrDb = 14;
    stronger.seed = 2;
    const CwRecording both = Mixed(GenerateCw(weaker), GenerateCw(stronger));
    std::string heard;
    StreamDecoder decoder(both.sampleRate, BeaconDecoderSettings(),
                          [&](const StreamedWord& word) { heard += word.text + " "; });
    const std::span<const float> samples(both.samples);
    const std::size_t chosenAt = static_cast<std::size_t>(both.sampleRate) * 3;
    decoder.Feed(samples.first(chosenAt));
    decoder.Follow(712);  // a click a little off the trace
    decoder.Feed(samples.subspan(chosenAt));
    EXPECT_EQ(decoder.lock().hold, StreamHold::Locked);
    EXPECT_NEAR(decoder.lock().toneHz, 700, 10);
    decoder.Finish();
    EXPECT_EQ(heard, kFrame + " ");
}

// The receiver's file dialog lists what libsndfile reads, by the names files carry.
TEST(AudioFileExtensionsTest, NameTheFormatsRead) {
    const std::vector<std::string> extensions = AudioFileExtensions();
    for (const char* expected : {"wav", "flac", "ogg", "aiff", "aif", "au", "caf", "w64"}) {
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), expected), extensions.end())
            << expected;
    }
    EXPECT_EQ(std::set<std::string>(extensions.begin(), extensions.end()).size(),
              extensions.size());
}

// The waterfall's rows: a sine read at its frequency and level (a full-scale sine is 0 dB),
// ten rows a second however the samples arrive.
TEST(SpectrumFeedTest, RowsShowATonesFrequencyAndLevelHoweverBlocksArrive) {
    constexpr int kRate = 48000;
    constexpr double kToneHz = 1000;
    std::vector<float> second(kRate);
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRate));
    }
    const auto rowsOf = [&](std::size_t block) {
        SpectrumFeed feed(kRate);
        std::vector<std::vector<float>> rows;
        for (std::size_t at = 0; at < second.size(); at += block) {
            feed.Feed(
                std::span<const float>(second).subspan(at, std::min(block, second.size() - at)),
                [&](std::span<const float> row) { rows.emplace_back(row.begin(), row.end()); });
        }
        EXPECT_GE(feed.binHz() * static_cast<double>(feed.bins() - 1),
                  SpectrumFeed::kHighestHz - feed.binHz());
        const auto peak = std::max_element(rows.back().begin(), rows.back().end());
        EXPECT_NEAR(static_cast<double>(peak - rows.back().begin()) * feed.binHz(), kToneHz,
                    feed.binHz());
        EXPECT_NEAR(*peak, 20 * std::log10(0.5), 1.5);
        EXPECT_LT(rows.back()[feed.bins() / 4], *peak - 60);  // far from the tone: nothing
        return rows;
    };
    const std::vector<std::vector<float>> whole = rowsOf(second.size());
    EXPECT_EQ(whole.size(), static_cast<std::size_t>(SpectrumFeed::kRowsPerSecond));
    EXPECT_EQ(rowsOf(333), whole);
}

// At 12 WPM one stretch tells the speed roughly: measured afresh from it now and then, it must
// not replace the speed followed where that reads the beacon better.
TEST(StreamDecoderTest, ASlowBeaconKeepsTheSpeedFollowed) {
    CwRecipe recipe;
    recipe.text = kFrame + " " + kFrame;
    recipe.wpm = 12;
    recipe.snrDb = 3;
    const std::string rows = LiveBeaconRowsText(GenerateCw(recipe));
    EXPECT_EQ(rows, BeaconRowsText(recipe.text));
}

// Keying whose timing jitters about the textbook's (5 % an element) is read live at its own
// timing, as a recording is: on the slots the lines fall apart. The first stretches are read
// on the slots until they fail to read a line, so only the second frame must read exact.
TEST(StreamDecoderTest, JitteredKeyingIsReadAtItsOwnTiming) {
    CwRecipe recipe;
    recipe.text = kFrame + " " + kFrame;
    recipe.snrDb = 10;
    recipe.relativeJitter = 0.05;
    recipe.wordGapShare = 1.1;
    recipe.seed = 4;
    const std::string rows = LiveBeaconRowsText(GenerateCw(recipe));
    const std::string frameRow = BeaconRowsText(kFrame);
    ASSERT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
    EXPECT_TRUE(rows.ends_with("\n" + frameRow)) << rows;
}

// Weak jittered keying from the stream's first seconds: the slots read it doubtfully there,
// before the keying's own timing has read a line, and those words must not go as they stand.
TEST(StreamDecoderTest, WeakJitteredKeyingIsReadFromTheStart) {
    CwRecipe recipe;
    recipe.text =
        "QUO2 A0DA5386F01 QUO3 2A23262AEEBFEFC6 QUO4 5AA9EF30 "
        "QUO2 A0310FA8B95 QUO3 DEAE46A495B597FF QUO4 A9AB28F3 "
        "QUO2 A00450AD987 QUO3 B02D7E67C64FBBC0 QUO4 E72620E7 "
        "QUO2 A0F15ED5912 QUO3 E6275142EA8A5A3F QUO4 3D5B8374";
    recipe.snrDb = -6;
    recipe.relativeJitter = 0.05;
    recipe.wordGapShare = 1.1;
    recipe.seed = 1;
    EXPECT_EQ(LiveBeaconRowsText(GenerateCw(recipe)), BeaconRowsText(recipe.text));
}

// A spinning satellite's nulls are timed from the stretch the live decoder holds, 30 seconds,
// as from a whole recording.
TEST(StreamDecoderTest, SpinNullsTimedWithinAStretch) {
    CwRecipe recipe;
    recipe.text = kFrame + " " + kFrame;
    recipe.snrDb = 6;
    recipe.spinNullsPerSecond = 1;
    recipe.seed = 7;
    const std::string rows = LiveBeaconRowsText(GenerateCw(recipe));
    const std::string sentRows = BeaconRowsText(recipe.text);
    EXPECT_LE(EditDistance(rows, sentRows), sentRows.size() / 5) << rows;  // untimed: over 70 %
}

// Windows a dot long starting every quarter dot over a text keyed at `timing` (in quarter
// dots): +8 where a window lies in a mark, -8 in a gap, in between as it straddles.
std::vector<float> WindowsFor(const std::string& text, const LatticeTiming& timing) {
    std::vector<std::pair<double, double>> marks;
    double t = 40;
    for (const char c : text) {
        if (c == ' ') {
            t += timing.wordGap - timing.characterGap;
            continue;
        }
        const std::string_view code = *MorseCodeOf(c);
        for (std::size_t i = 0; i < code.size(); ++i) {
            const double length = code[i] == '-' ? timing.dash : timing.dot;
            marks.emplace_back(t, t + length);
            t += length + (i + 1 < code.size() ? timing.elementGap : timing.characterGap);
        }
    }
    std::vector<float> windows(static_cast<std::size_t>(t + 40));
    for (std::size_t q = 0; q < windows.size(); ++q) {
        const double from = static_cast<double>(q);
        double covered = 0;
        for (const auto& [on, off] : marks) {
            covered += std::max(0.0, std::min(off, from + timing.dot) - std::max(on, from));
        }
        windows[q] = static_cast<float>(8 * (2 * covered / timing.dot - 1));
    }
    return windows;
}

// A character's marks wander from where the timing puts them (a fist, a keyer with jitter):
// each may sit a slot off from where the one before puts it.
TEST(MorseLatticeTest, MarksMaySitOffTheirPlaces) {
    const std::string text = "QUO4 80F5";
    const LatticeTiming timing{4, 12, 4, 12, 1, 28, 28};
    LatticeTiming keyed = timing;
    keyed.elementGap = 4.8;  // the gaps between marks a fifth of a dot long
    const std::vector<float> windows = WindowsFor(text, keyed);
    LatticeTiming wandering = timing;
    wandering.elementShift = 4;
    wandering.elementGapSpread = 1;
    EXPECT_EQ(TextOf(ReadMorse(windows, BeaconLabelledLines(), false, wandering)), text);
    EXPECT_NE(TextOf(ReadMorse(windows, BeaconLabelledLines(), false, timing)), text);
}

TEST(MorseLatticeTest, ReadsKeyingAtItsOwnTiming) {
    LatticeTiming timing{4, 13.2, 4, 33, 1, 60, 160};
    LatticeTiming keyed = timing;
    keyed.wordGap = 78;
    EXPECT_EQ(TextOf(ReadMorse(WindowsFor("QUO3 00B9 QUO4 80FF", keyed), BeaconLabelledLines(),
                               false, timing)),
              "QUO3 00B9 QUO4 80FF");
}

// The receiver's AGC: a key-down takes the gain down within a few attack time constants, and
// the noise after it comes back up with the decay time constant, not at once.
// A receiver's CW filter shapes the noise: loudest in its middle. A tone on the filter's skirt
// (Doppler at the ends of a pass) is tracked to the last character before the pause, not drawn
// toward the middle by the noise there.
TEST(ToneTrackerTest, ToneOnAReceiverFiltersSkirtIsFollowedToTheFramesEnd) {
    for (const double filterAboveHz : {280.0, -280.0}) {
        CwRecipe recipe;
        recipe.text = kFrame;
        recipe.snrDb = 0;
        recipe.leadSeconds = 3;  // the pause between frames
        recipe.receiver = Receiver{.filterCentreHz = filterAboveHz};
        const CwRecording recording = GenerateCw(recipe);
        MemorySource source(recording.samples, recording.sampleRate);
        const ToneTrack track = TrackTone(source, ToneSearch{});
        const double end = static_cast<double>(recording.samples.size()) / recording.sampleRate -
                           recipe.leadSeconds;
        for (const double before : {0.3, 1.0, 5.0}) {
            EXPECT_NEAR(track.At(end - before), recipe.toneHz, 4.0)
                << "filter " << filterAboveHz << " Hz away, " << before << " s before the end";
        }
    }
}

// A station louder than the beacon, keying beside it for a while, draws the tone's track away
// for that while: the frame sent then is read on the beacon's own tone all the same.
TEST(BlindDecodingTest, FrameUnderALouderStationIsReadOnTheBeaconsTone) {
    CwRecipe beacon;
    beacon.text = kFourFrames;
    beacon.snrDb = 3;
    CwRecipe other;
    other.text = "CQ CQ CQ DE DL1ABC DL1ABC K CQ CQ CQ DE DL1ABC DL1ABC K CQ CQ DE DL1ABC K";
    other.wpm = 22;
    other.toneHz = beacon.toneHz + 150;
    other.leadSeconds = 50;  // keys over the second frame only
    CwRecording louder = GenerateCw(other);
    for (float& sample : louder.samples) {
        sample *= 2;  // 6 dB over the beacon
    }
    const CwDecoding decoding = Decode(Mixed(GenerateCw(beacon), louder));
    EXPECT_EQ(BeaconRowsText(decoding), BeaconRowsText(beacon.text)) << decoding.Text();
}

// Noise whose level a receiver's AGC swings by 12 dB, as another station's keying drives it,
// is followed; noise at a steady level reads as a steady gain.
TEST(ReceiverGainTest, FollowsTheGainsSwingsAndOnlyThose) {
    constexpr int kRate = 8000;
    constexpr double kSwingSeconds = 0.4;
    for (const bool swinging : {true, false}) {
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        ReceiverGain gain(kRate);
        std::vector<float> samples(static_cast<std::size_t>(10 * kRate));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const bool low = swinging && static_cast<int>(t / kSwingSeconds) % 2 == 1;
            samples[i] = noise(random) * (low ? 0.25f : 1.0f) +
                         0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 800 * t));
        }
        gain.Add(samples);
        gain.Finish();
        EXPECT_EQ(gain.Swings(), swinging);
        const double high = gain.AmplitudeAt(4 * kSwingSeconds + kSwingSeconds / 2);
        const double low = gain.AmplitudeAt(5 * kSwingSeconds + kSwingSeconds / 2);
        EXPECT_NEAR(low / high, swinging ? 0.25 : 1.0, swinging ? 0.05 : 0.0) << swinging;
    }
}

// The slots' power as overlapping stretches of a stream read it, with a spin's 15 dB dips where the
// satellite spins: one stretch tells the rate only to about a turn over the stretch, too roughly
// to time the dips; the history must tell it to a small share of one, and only where it spins.
TEST(SpinHistoryTest, TellsTheSpinsRateFromTheStretchesBefore) {
    constexpr double kDot = 0.06;
    constexpr double kSpinHz = 0.6137;
    constexpr double kStretchSeconds = 30;
    for (const bool spinning : {true, false}) {
        std::mt19937 random(11);
        std::bernoulli_distribution keyDown(0.45);
        std::normal_distribution<double> noise(0.0, 0.1);
        std::vector<double> power;
        for (double t = 0; t < 200; t += kDot) {
            const double fromTheNull = t * kSpinHz - std::round(t * kSpinHz);  // of a turn
            const double amplitude =
                1 - (spinning ? 0.82 : 0.0) * std::exp(-0.5 * std::pow(fromTheNull / 0.06, 2));
            const double keyed = keyDown(random) ? amplitude * amplitude : 0.0;
            power.push_back(std::max(0.0, keyed + noise(random)));
        }
        SpinHistory history;
        std::optional<double> rate;
        for (double end = kStretchSeconds; end <= 200; end += 10) {
            CwDecoding stretch;  // its times from its own start, as a stretch reads them
            const double start = end - kStretchSeconds;
            for (std::size_t k = 0; k < power.size(); ++k) {
                const double t = static_cast<double>(k) * kDot;
                if (t >= start && t < end) {
                    stretch.slotSeconds.push_back(t - start);
                    stretch.slotRelativePower.push_back(static_cast<float>(power[k]));
                }
            }
            history.Add(stretch, start, end - 2);
            rate = history.RateHz(kDot);
            if (end < 60) {
                EXPECT_FALSE(rate) << "after " << end << " s";
            }
        }
        ASSERT_EQ(rate.has_value(), spinning) << rate.value_or(0);
        if (spinning) {
            EXPECT_NEAR(*rate, kSpinHz, 0.0005);  // a tenth of a turn's slip over a stretch
        }
    }
}

TEST(CwGeneratorTest, ReceiverAgcSettlesWithinItsTimeConstants) {
    CwRecipe recipe;
    recipe.text = "T";
    recipe.wpm = 1.8;  // a dash of two seconds
    recipe.leadSeconds = 2;
    recipe.snrDb = 20;
    constexpr double kAttack = 0.003;
    constexpr double kDecay = 0.3;
    recipe.receiver = Receiver{.agcAttackSeconds = kAttack, .agcDecaySeconds = kDecay};
    const CwRecording recording = GenerateCw(recipe);
    const auto rmsDb = [&](double from, double to) {
        double sum = 0;
        const auto first = static_cast<std::size_t>(from * recording.sampleRate);
        const auto last = static_cast<std::size_t>(to * recording.sampleRate);
        for (std::size_t i = first; i < last; ++i) {
            sum += static_cast<double>(recording.samples[i]) * recording.samples[i];
        }
        return 10 * std::log10(sum / static_cast<double>(last - first));
    };
    const double keyDownDb = 10 * std::log10(0.25 * 0.25 / 2);
    const double noiseDb = rmsDb(1.5, 1.95);
    const double keyUp = 4.0;
    EXPECT_NEAR(rmsDb(2.0 + 5 * kAttack, 2.1), keyDownDb, 1.5);
    EXPECT_NEAR(rmsDb(3.0, 3.9), keyDownDb, 0.5);
    EXPECT_LT(rmsDb(keyUp + 0.05, keyUp + 0.1), noiseDb - 15);  // the tone's gain held
    EXPECT_LT(rmsDb(keyUp + kDecay, keyUp + 1.2 * kDecay), noiseDb - 6);
    EXPECT_NEAR(rmsDb(keyUp + 5 * kDecay, keyUp + 6 * kDecay), noiseDb, 1.5);
}

}  // namespace
}  // namespace quorix::dsp
