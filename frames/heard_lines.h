#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "frame_assembler.h"
#include "telemetry_layout.h"

namespace quorix {

// A word decoded from Morse, and when it was heard.
struct HeardWord {
    std::string text;
    double startSeconds;
    double endSeconds;
};

// A beacon line found among heard words: its label, and its value, which may span words.
struct HeardLine {
    BeaconLine line;
    std::size_t labelWord;
    std::size_t firstValueWord;  // the value's words are [firstValueWord, endValueWord)
    std::size_t endValueWord;
    std::string heardLabel;  // the label as heard; empty when it was heard as sent
    std::string value;
    HeardTime time;  // from the label's start to the value's end
};

// Finds the beacon's lines among words decoded from Morse, in the order heard.
//
// A label is read as one when it is one, when it runs straight into its value ("QUO2A0112..."),
// or when Morse damage left it within two edits of one with a letter in it that is no
// hexadecimal digit ("KUO2", "QETO2", "TO2"). Its line is told by its last character, or,
// where that was damaged too, by its place after the line before.
//
// A value split by a long gap ("EA13502 U30CF207B") is joined again as long as the parts
// together hold no more hexadecimal digits than the line, or one more where a fade parted a
// character in two (a letter that is no digit is noise or a damaged digit).
// A label heard last, with no value after it, is no line.
std::vector<HeardLine> FindHeardLines(std::span<const HeardWord> words);

}  // namespace quorix
