// The extraction helpers over page text, with markers of the fuzzer's choosing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "web/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // data[0] * 37 spreads the start from 0 to 9435, so starts far past the end of a short text
    // are tried as well.
    const int start = data[0] * 37;
    const bool flag = (data[1] & 1) != 0;
    // The rest of the input splits at 0xFF 0x00 pairs into the text and its left and right
    // markers; a missing piece is empty.
    const std::vector<std::string> piece = fuzzing::Pieces(data + 2, size - 2, 3);
    const std::string& text = piece[0];
    const std::string& left = piece[1];
    const std::string& right = piece[2];

    const std::string between = tallowin::TextBetween(text, left, right, start, flag);
    // Whatever lies between the markers is part of the text, so it can never be longer than the
    // text.
    if (between.size() > text.size())
        std::abort();
    tallowin::TextBetweenFrom(text, left, right, start, flag);
    tallowin::TextBefore(text, left, start, flag);
    tallowin::TextAfter(text, left, flag);
    tallowin::TextBetweenOpenEnded(text, left, right);
    std::vector<std::string> all;
    // The one flag bit goes in as flag and as its negation. The count returned must match the
    // entries gathered.
    const int count = tallowin::TextBetweenAll(text, left, right, all, data[1] >> 1, "<", ">", flag, !flag);
    if (count != static_cast<int>(all.size()))
        std::abort();
    const int bytes = tallowin::TextByteLength(text);
    // start % 300 caps the byte length of the cut: data[0] = 10 gives start 370 and a cap of 70.
    const std::string cut = tallowin::CutToGbkBytes(text, start % 300);
    if (tallowin::TextByteLength(cut) > start % 300 || bytes < 0)
        std::abort();
    tallowin::Trim(text);
    tallowin::ReplaceAllIgnoreCase(text, left, right);
    tallowin::SplitText(text, left);
    return 0;
}
