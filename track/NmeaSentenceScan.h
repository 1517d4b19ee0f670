#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The bytes of an NMEA sentence looked at in one pass, sixteen at once where the machine has
// SSE2: where its first commas and bytes other than digits are, and the XOR its checksum must
// name. A fix's fields are then found and checked from these bits, with no loop
// over their bytes.

namespace pelmora::nmeascan {

// The bytes of the sentence that the comma bits cover: the fields a fix is read from lie
// within them in the sentences receivers write (82 bytes at most, the first ten fields short).
constexpr std::size_t CommaWindow = 64;

struct SentenceScan
{
    // Bit k for byte k, for k below CommaWindow, of the bytes between '$' and "*hh".
    std::uint64_t commas = 0;
    std::uint64_t nonDigits = 0;
    std::uint8_t sum = 0; // the XOR of the bytes between '$' and the "*hh" that ends it
};

// sentence: '$', its body and "*hh", at least 4 bytes; byte by byte.
inline SentenceScan ScanByBytes(std::string_view sentence)
{
    SentenceScan scan;
    const std::size_t bodyEnd = sentence.size() - 3;
    for (std::size_t at = 1; at < bodyEnd; ++at) {
        const char c = sentence[at];
        scan.sum = static_cast<std::uint8_t>(scan.sum ^ static_cast<std::uint8_t>(c));
        if (at < CommaWindow) {
            const std::uint64_t bit = std::uint64_t{1} << at;
            scan.commas |= c == ',' ? bit : 0;
            scan.nonDigits |= c < '0' || c > '9' ? bit : 0;
        }
    }
    return scan;
}

#if defined(__SSE2__)
// The same for a sentence of 16 bytes at least, sixteen at a time: the last sixteen loaded
// where fewer are left, the bytes already seen masked off, so that no byte past the sentence
// is read. The ends ('$' and "*hh") go into the XOR with the rest and are taken out after.
inline SentenceScan ScanBySse2(std::string_view sentence)
{
    const char *const first = sentence.data();
    const std::size_t size = sentence.size();
    __m128i sum = _mm_setzero_si128();
    std::uint64_t commas = 0, nonDigits = 0;
    const auto bitsOf = [](__m128i lanes) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes)));
    };
    // The commas and the bytes that are no digits, of sixteen bytes, shifted right by drop and
    // up to at. A digit plus 0x50 is 0x80 to 0x89, the least of signed bytes; any other byte
    // is more.
    const auto take = [&](__m128i bytes, int drop, std::size_t at) {
        const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(0x50));
        const __m128i nonDigit = _mm_cmpgt_epi8(shifted, _mm_set1_epi8(-119));
        commas |= (bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))) >> drop) << at;
        nonDigits |= (bitsOf(nonDigit) >> drop) << at;
    };
    std::size_t at = 0;
    if (size >= CommaWindow) {
        // The common length: the bits of the first sixty-four bytes at fixed places.
#pragma GCC unroll 4
        for (; at < CommaWindow; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + at));
            sum = _mm_xor_si128(sum, bytes);
            take(bytes, 0, at);
        }
    }
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + at));
        sum = _mm_xor_si128(sum, bytes);
        if (at < CommaWindow) {
            take(bytes, 0, at);
        }
    }
    if (at < size) {
        const auto left = static_cast<int>(size - at); // 1 to 15, the last lanes of the load
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + size - 16));
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i kept = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(static_cast<char>(15 - left)));
        sum = _mm_xor_si128(sum, _mm_and_si128(bytes, kept));
        if (at < CommaWindow) {
            take(bytes, 16 - left, at);
        }
    }
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 8));
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 4));
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 2));
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 1));
    const auto ends = static_cast<unsigned>(
        static_cast<unsigned char>(first[0]) ^ static_cast<unsigned char>(first[size - 3]) ^
        static_cast<unsigned char>(first[size - 2]) ^ static_cast<unsigned char>(first[size - 1]));
    SentenceScan scan;
    scan.sum = static_cast<std::uint8_t>(static_cast<unsigned>(_mm_cvtsi128_si32(sum)) ^ ends);
    // Only the bytes between '$' and "*hh" count.
    const std::uint64_t body =
        ~std::uint64_t{1} & ~(size - 3 < CommaWindow ? ~std::uint64_t{0} << (size - 3) : 0);
    scan.commas = commas & body;
    scan.nonDigits = nonDigits & body;
    return scan;
}
#endif

// sentence: '$', its body and "*hh", at least 16 bytes.
inline SentenceScan Scan(std::string_view sentence)
{
#if defined(__SSE2__)
    return ScanBySse2(sentence);
#else
    return ScanByBytes(sentence);
#endif
}

} // namespace pelmora::nmeascan
