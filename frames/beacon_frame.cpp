/*
 * Checks and decodes assembled beacon frames. AppendFrameProblems runs each layout line through
 * AddLineProblems, which lets clean lines pass on the fast IsClean test and only otherwise walks
 * the text character by character to name each fault; it then checks the QUO2 month digit. Every
 * problem goes through AppendProblem, so the result is one text joined by "; ". DecodeFrame cuts
 * each line to its layout's character count before handing the lines to DecodeBeaconTexts.
 */
#include "beacon_frame.h"

#include "characters.h"
#include "hex_field.h"

namespace quorix {
namespace {

const NumberSeparators kMachineSeparators{".", ""};

bool IsHexByte(char c) {
    return HexByteValue(c) >= 0;
}

// A character may span several bytes; only a one-byte character can be a hexadecimal digit.
bool IsHexDigit(std::string_view character) {
    return character.size() == 1 && IsHexByte(character[0]);
}

// Written as arithmetic on every byte, with no branch, so that the compiler checks many bytes
// at a time: every line of every frame goes through here.
bool AllHexDigits(std::string_view text) {
    unsigned char notHex = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below '0' wrap round to large values, so one unsigned comparison tests both ends
        // of '0'..'9'. OR-ing 0x20 folds 'A'..'F' onto 'a'..'f': 'G' (0x47) becomes 'g', 6 past
        // 'a', and fails the letter test too.
        const auto notDigit = static_cast<unsigned char>(byte - '0') > 9;
        const auto notLetter = static_cast<unsigned char>((byte | 0x20) - 'a') > 5;
        notHex |= static_cast<unsigned char>(notDigit & notLetter);
    }
    return notHex == 0;
}

void AddProblem(std::string& problems, std::string_view label, std::string_view what) {
    AppendProblem(problems, std::string(label).append(": ").append(what));
}

bool IsClean(const BeaconLineFormat& format, const ReceivedLine& line) {
    // Comparing the byte size with the character count as well turns away any line holding a
    // multi-byte character before the hex scan runs.
    if (!line.present || line.repeated || line.characters != format.characters ||
        line.text.size() != format.characters) {
        return false;
    }
    return AllHexDigits(line.text);
}

void AddLineProblems(std::string& problems, const BeaconLineFormat& format,
                     const ReceivedLine& line) {
    if (IsClean(format, line)) {
        return;
    }
    if (!line.present) {
        AddProblem(problems, format.label, "missing");
        return;
    }
    if (line.characters != format.characters) {
        AddProblem(problems, format.label,
                   std::to_string(line.characters) + " of " + std::to_string(format.characters) +
                       " characters");
    }
    std::string_view text = line.text;
    // Positions count characters from 1, not bytes, and stop at the layout's length, so characters
    // past it show only in the length problem; text cut at kMaxKeptBytes is not examined beyond
    // the cut.
    for (std::size_t position = 1; !text.empty() && position <= format.characters; ++position) {
        const std::string_view character = text.substr(0, CharacterLength(text));
        if (!IsHexDigit(character)) {
            std::string what(1, '\'');
            what.append(character).append("' at ").append(std::to_string(position));
            AddProblem(problems, format.label, what.append(" is not hexadecimal"));
        }
        text.remove_prefix(character.size());
    }
    // One line's problems come in a fixed order: length, then each bad character, then repetition.
    if (line.repeated) {
        AddProblem(problems, format.label, "repeated, the first kept");
    }
}

}  // namespace

void DecodeFrame(const BeaconFrame& frame, BeaconTexts& texts) {
    std::array<std::string_view, kBeaconLineCount> lines;
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        lines[k] = CharacterSlice(frame.lines[k].text, 0, kBeaconLines[k].characters);
    }
    DecodeBeaconTexts(lines, kMachineSeparators, texts);
}

std::string FrameProblems(const BeaconFrame& frame) {
    std::string problems;
    AppendFrameProblems(problems, frame);
    return problems;
}

void AppendFrameProblems(std::string& problems, const BeaconFrame& frame) {
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        AddLineProblems(problems, kBeaconLines[k], frame.lines[k]);
    }
    const ReceivedLine& quo2 = frame[BeaconLine::Quo2];
    if (!quo2.text.empty()) {
        const std::string_view month = CharacterSlice(quo2.text, 0, 1);
        // A non-hexadecimal first character is already reported by the line check, so only a
        // hexadecimal digit outside the month range is named here, under the first layout line's
        // label.
        if (IsHexDigit(month) && MonthAbbreviation(month) == "???") {
            std::string what("month '");
            AddProblem(problems, kBeaconLines[0].label,
                       what.append(month).append("' is not 1 to C"));
        }
    }
}

void AppendProblem(std::string& problems, std::string_view problem) {
    if (problem.empty()) {
        return;
    }
    // The separator goes only between problems, so the list never begins with "; ".
    if (!problems.empty()) {
        problems += "; ";
    }
    problems += problem;
}

}  // namespace quorix
