// The eight-bytes-at-once digit reading against the plain digit loop it stands in for.
#include "track/DigitRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using namespace pelmora::digitruns;

namespace {

// Every byte value at every place of a word is told a digit or not as a byte loop tells it.
TEST(DigitRuns, TellsEveryByteADigitOrNotWhereverItStands)
{
    for (int place = 0; place < 8; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
            std::uint64_t word = 0x3535353535353535; // "55555555"
            word &= ~(std::uint64_t{0xFF} << (8 * place));
            word |= std::uint64_t(byte) << (8 * place);
            const bool digit = byte >= '0' && byte <= '9';
            EXPECT_EQ(NonDigitBits(word), digit ? 0 : std::uint64_t{0x80} << (8 * place))
                << "byte " << byte << " at " << place;
        }
    }
}

// Runs of every length, followed by anything, read alike by the word and by the loop (a
// source that ends right after them takes the loop), and fixed fields alike too.
TEST(DigitRuns, ReadsRunsAndFixedFieldsAsTheDigitLoopDoes)
{
    std::mt19937 random(7);
    const std::string alphabet = "0123456789012345678901234567890123456789.,-+ *\n\r:/A\x80\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i) {
            text += alphabet[random() % alphabet.size()];
        }
        const std::string padded = text + std::string(8, 'x');
        const char *first = padded.data();
        const char *last = first + text.size();
        // The loop's answer: the source ends at last.
        const DigitRun loop = LeadingDigits(first, last, last);
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (digits < text.size() && digits < 8 && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + std::uint64_t(text[digits] - '0');
            ++digits;
        }
        ASSERT_EQ(loop.length, digits) << text;
        ASSERT_EQ(loop.value, value) << text;
        // The word's, where more bytes may be read.
        const DigitRun word = LeadingDigits(first, last, first + padded.size());
        ASSERT_EQ(word.length, digits) << text;
        ASSERT_EQ(word.value, value) << text;
        for (std::size_t count = 1; count <= 8; ++count) {
            const std::int64_t fixed = FixedDigits(first, count, first + padded.size());
            const std::int64_t wanted =
                count <= digits ? std::int64_t(LeadingDigits(first, first + count).value) : -1;
            ASSERT_EQ(fixed, wanted) << text << " count " << count;
            ASSERT_EQ(FixedDigits(first, count, last),
                      count <= text.size() && count <= digits ? wanted : -1)
                << text << " count " << count;
        }
    }
    const std::string two = "12";
    EXPECT_EQ(FixedDigits(two.data(), 0, two.data() + two.size()), -1); // no field at all
}

} // namespace
