/*
 * Keeps a fixed table of 54 Morse symbols (letters, digits and punctuation) and answers lookups on
 * it. It can return the whole table, give the code of one character by a case-blind linear scan,
 * or count a code's keying units. The constant table is the only state, so calls may come in any
 * order.
 */
#include "morse_code.h"

#include <array>
#include <cctype>

namespace quorix::dsp {
namespace {

constexpr std::array<MorseSymbol, 54> kAlphabet{{
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},    {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},    {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},      {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},     {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},     {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},   {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."},   {'7', "--..."},  {'8', "---.."},
    {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"},  {'?', "..--.."}, {'\'', ".----."},
    {'!', "-.-.--"}, {'/', "-..-."},  {'(', "-.--."},   {')', "-.--.-"}, {'&', ".-..."},
    {':', "---..."}, {';', "-.-.-."}, {'=', "-...-"},   {'+', ".-.-."},  {'-', "-....-"},
    {'_', "..--.-"}, {'"', ".-..-."}, {'$', "...-..-"}, {'@', ".--.-."},
}};

}  // namespace

std::span<const MorseSymbol> MorseAlphabet() {
    return kAlphabet;
}

std::optional<std::string_view> MorseCodeOf(char character) {
    // The unsigned char cast keeps negative chars defined for toupper, and lowercase letters then
    // match the uppercase entries.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    for (const MorseSymbol& symbol : kAlphabet) {
        if (symbol.character == upper) {
            return symbol.code;
        }
    }
    // Characters not in the table get no code; kUnreadable '~' is one of them.
    return std::nullopt;
}

int MorseUnits(std::string_view code) {
    // A code of n elements has n-1 one-unit gaps. For example, ".-" gives 1 + 1 + 3 = 5, and an
    // empty code gives 0.
    int units = code.empty() ? 0 : static_cast<int>(code.size()) - 1;
    for (const char element : code) {
        units += element == '-' ? 3 : 1;
    }
    return units;
}

}  // namespace quorix::dsp
