#include "track/FitReader.h"

#include "track/TrackBuilder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelmora {

namespace {

using Bytes = std::span<const unsigned char>;

// The source is read this much at a time.
constexpr std::size_t BlockSize = std::size_t{64} * 1024;
// A record is decoded whole from memory. The longest one any definition can describe is a data
// message of 255 fields and 255 developer fields of 255 bytes each, after its header byte; a
// definition message itself is far shorter.
constexpr std::size_t MostFields = 255;
constexpr std::size_t LongestField = 255;
constexpr std::size_t LongestRecord = 1 + 2 * MostFields * LongestField;
constexpr std::size_t BufferSize = LongestRecord + BlockSize;
// A field is read as eight bytes, whatever its width: the buffer has that many to spare.
constexpr std::size_t ReadAhead = 8;

constexpr std::size_t LocalTypes = 16;
constexpr std::size_t ShortHeaderSize = 12;
constexpr std::size_t LongHeaderSize = 14;
constexpr std::size_t CheckSumSize = 2;

// The global message numbers read.
constexpr std::uint16_t SessionMessage = 18;
constexpr std::uint16_t LapMessage = 19;
constexpr std::uint16_t RecordMessage = 20;
constexpr std::uint16_t CorrelationMessage = 162;

// Every message's timestamp has this field number.
constexpr std::uint8_t TimestampField = 253;

// FIT counts time in seconds from 1989-12-31T00:00:00Z, except that a time below FirstDateTime
// counts from the device's power-on.
constexpr std::int64_t FitEpoch = 631065600;
constexpr std::uint32_t FirstDateTime = 0x10000000;
constexpr double DegreesPerSemicircle = 180.0 / 2147483648.0;
constexpr double NoNumber = std::numeric_limits<double>::quiet_NaN();
// A FIT time is 32 bits: these mean none.
constexpr std::int64_t NoTime = -1;
constexpr int NoTimeOffset = -1;

// The check sum of a FIT file is CRC-16 with the polynomial 0x8005, bits reflected, from 0.
// Eight tables take it eight bytes a step: table k gives a byte's share with k bytes after it.
using CrcTable = std::array<std::uint16_t, 256>;

constexpr std::array<CrcTable, 8> MakeCrcTables()
{
    std::array<CrcTable, 8> tables{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 1u) != 0 ? crc >> 1 ^ 0xA001u : crc >> 1);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint16_t before = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>(before >> 8 ^ tables[0][before & 0xFFu]);
        }
    }
    return tables;
}

constexpr std::array<CrcTable, 8> CrcTables = MakeCrcTables();

std::uint16_t UpdateCrcByTables(std::uint16_t crc, Bytes bytes)
{
    const CrcTable &t0 = CrcTables[0];
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.subspan(at, 8).data(), sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        word ^= crc;
        crc = static_cast<std::uint16_t>(
            CrcTables[7][word & 0xFFu] ^ CrcTables[6][word >> 8 & 0xFFu] ^
            CrcTables[5][word >> 16 & 0xFFu] ^ CrcTables[4][word >> 24 & 0xFFu] ^
            CrcTables[3][word >> 32 & 0xFFu] ^ CrcTables[2][word >> 40 & 0xFFu] ^
            CrcTables[1][word >> 48 & 0xFFu] ^ t0[word >> 56]);
    }
    for (; at < bytes.size(); ++at) {
        crc = static_cast<std::uint16_t>(crc >> 8 ^ t0[(crc ^ bytes[at]) & 0xFFu]);
    }
    return crc;
}

#if defined(__x86_64__)

// Where the processor multiplies without carries, the sum folds 64 bytes a step instead, in
// four lanes of 16: a lane's 128 bits, as a polynomial A = Ahigh x^64 + Alow (the first eight
// bytes are the high half, bits reflected), moved on by n bits is Ahigh (x^(n+64) mod P) +
// Alow (x^n mod P) modulo P, which leaves the check sum as it was. A reflected product comes
// out one bit short, hence the constants of one power less. The last lane left is summed as
// 16 bytes of a message by the tables.

// x^n mod P, P = x^16 + x^15 + x^2 + 1, as bits (bit k is x^k).
constexpr std::uint32_t PowerModP(int n)
{
    std::uint32_t power = 1;
    for (int i = 0; i < n; ++i) {
        power <<= 1;
        if ((power & 0x10000u) != 0) {
            power ^= 0x18005u;
        }
    }
    return power;
}

// A polynomial of degree below 16 in the reflected order of a 64-bit lane: x^k at bit 63 - k.
constexpr std::int64_t Reflected(std::uint32_t polynomial)
{
    std::uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        if ((polynomial >> k & 1u) != 0) {
            bits |= std::uint64_t{1} << (63 - k);
        }
    }
    return static_cast<std::int64_t>(bits);
}

constexpr std::int64_t By128Low = Reflected(PowerModP(128 + 64 - 1));
constexpr std::int64_t By128High = Reflected(PowerModP(128 - 1));
constexpr std::int64_t By512Low = Reflected(PowerModP(512 + 64 - 1));
constexpr std::int64_t By512High = Reflected(PowerModP(512 - 1));
constexpr std::int64_t By1024Low = Reflected(PowerModP(1024 + 64 - 1));
constexpr std::int64_t By1024High = Reflected(PowerModP(1024 - 1));

[[gnu::target("pclmul")]] inline __m128i Fold(__m128i lane, __m128i by, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// bytes: 64 at least.
[[gnu::target("pclmul")]] std::uint16_t UpdateCrcByFolding(std::uint16_t crc, Bytes bytes)
{
    const auto load = [bytes](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.subspan(at, 16).data()));
    };
    // The sum so far goes into the first bits, as the tables take it.
    __m128i lane0 = _mm_xor_si128(load(0), _mm_cvtsi32_si128(crc));
    __m128i lane1 = load(16);
    __m128i lane2 = load(32);
    __m128i lane3 = load(48);
    const __m128i by512 = _mm_set_epi64x(By512High, By512Low);
    std::size_t at = 64;
    for (; at + 64 <= bytes.size(); at += 64) {
        lane0 = Fold(lane0, by512, load(at));
        lane1 = Fold(lane1, by512, load(at + 16));
        lane2 = Fold(lane2, by512, load(at + 32));
        lane3 = Fold(lane3, by512, load(at + 48));
    }
    const __m128i by128 = _mm_set_epi64x(By128High, By128Low);
    lane1 = Fold(lane0, by128, lane1);
    lane2 = Fold(lane1, by128, lane2);
    lane3 = Fold(lane2, by128, lane3);
    for (; at + 16 <= bytes.size(); at += 16) {
        lane3 = Fold(lane3, by128, load(at));
    }
    std::array<unsigned char, 16> last{};
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last.data()), lane3);
    return UpdateCrcByTables(UpdateCrcByTables(0, last), bytes.subspan(at));
}

// Where the processor multiplies two lanes at once (256-bit registers), eight lanes of 16
// bytes, 128 bytes a step, folded by 1024 bits; then into one, as above.
[[gnu::target("avx2,vpclmulqdq")]] inline __m256i Load32(Bytes bytes, std::size_t at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes.subspan(at, 32).data()));
}

[[gnu::target("avx2,vpclmulqdq")]] inline __m256i FoldTwo(__m256i lanes, __m256i by, __m256i next)
{
    const __m256i low = _mm256_clmulepi64_epi128(lanes, by, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(lanes, by, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

// Folds both lanes of two into lane, by 128 bits each.
[[gnu::target("avx2,vpclmulqdq,pclmul")]] inline __m128i FoldInto(__m128i lane, __m128i by,
                                                                  __m256i two)
{
    lane = Fold(lane, by, _mm256_castsi256_si128(two));
    return Fold(lane, by, _mm256_extracti128_si256(two, 1));
}

// bytes: 256 at least.
[[gnu::target("avx2,vpclmulqdq,pclmul")]] std::uint16_t UpdateCrcByWideFolding(std::uint16_t crc,
                                                                               Bytes bytes)
{
    __m256i lanes0 =
        _mm256_xor_si256(Load32(bytes, 0), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc)));
    __m256i lanes1 = Load32(bytes, 32);
    __m256i lanes2 = Load32(bytes, 64);
    __m256i lanes3 = Load32(bytes, 96);
    const __m256i by1024 = _mm256_set_epi64x(By1024High, By1024Low, By1024High, By1024Low);
    std::size_t at = 128;
    for (; at + 128 <= bytes.size(); at += 128) {
        lanes0 = FoldTwo(lanes0, by1024, Load32(bytes, at));
        lanes1 = FoldTwo(lanes1, by1024, Load32(bytes, at + 32));
        lanes2 = FoldTwo(lanes2, by1024, Load32(bytes, at + 64));
        lanes3 = FoldTwo(lanes3, by1024, Load32(bytes, at + 96));
    }
    const __m128i by128 = _mm_set_epi64x(By128High, By128Low);
    __m128i lane = Fold(_mm256_castsi256_si128(lanes0), by128, _mm256_extracti128_si256(lanes0, 1));
    lane = FoldInto(lane, by128, lanes1);
    lane = FoldInto(lane, by128, lanes2);
    lane = FoldInto(lane, by128, lanes3);
    for (; at + 16 <= bytes.size(); at += 16) {
        lane =
            Fold(lane, by128,
                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.subspan(at, 16).data())));
    }
    std::array<unsigned char, 16> last{};
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last.data()), lane);
    return UpdateCrcByTables(UpdateCrcByTables(0, last), bytes.subspan(at));
}

bool CanFoldWide()
{
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("vpclmulqdq") != 0;
    }();
    return can;
}

bool CanFold()
{
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return can;
}

#endif

std::uint16_t UpdateCrc(std::uint16_t crc, Bytes bytes)
{
#if defined(__x86_64__)
    if (bytes.size() >= 256 && CanFoldWide()) {
        return UpdateCrcByWideFolding(crc, bytes);
    }
    if (bytes.size() >= 64 && CanFold()) {
        return UpdateCrcByFolding(crc, bytes);
    }
#endif
    return UpdateCrcByTables(crc, bytes);
}

inline std::uint16_t ByteSwap(std::uint16_t value)
{
    return __builtin_bswap16(value);
}
inline std::uint32_t ByteSwap(std::uint32_t value)
{
    return __builtin_bswap32(value);
}
inline std::uint64_t ByteSwap(std::uint64_t value)
{
    return __builtin_bswap64(value);
}

// The unsigned number of sizeof(Unsigned) bytes at bytes[at], in the byte order given.
template<class Unsigned> Unsigned Load(Bytes bytes, std::size_t at, bool bigEndian)
{
    Unsigned value = 0;
    std::memcpy(&value, bytes.subspan(at, sizeof value).data(), sizeof value);
    if (bigEndian != (std::endian::native == std::endian::big)) {
        value = ByteSwap(value);
    }
    return value;
}

// The base type of a field that is not a number (text, or too short for its type).
constexpr std::uint8_t NotANumber = 0xFF;

// How to read the first value of a field, worked out once from its definition: every base
// type is a number of 1, 2, 4 or 8 bytes, signed or not or a floating-point number, with its
// own invalid value. A record then reads each of its integer fields the same way, without a
// branch on the type: one load, a mask, and a sign extension that is nothing for an unsigned
// field.
struct FieldAt
{
    std::uint32_t offset = 0;
    std::uint8_t unusedBits = 0; // of the eight bytes loaded, past the field's width
    std::uint8_t width = 1;      // bytes
    // A floating-point number, or an unsigned one of 64 bits: read apart, as neither is a
    // sign-extended integer.
    bool isApart = false;
    bool isFloat = false;
    std::uint64_t mask = 0;         // of the width's bits; 0 for a field the message does not have
    std::uint64_t invalid = 0;      // the raw value that means none
    std::uint64_t signBit = 0;      // the top bit of a signed field; 0 for an unsigned one
    std::uint8_t type = NotANumber; // the base type number, without its byte order bit
};

FieldAt FieldOf(std::uint32_t offset, std::uint8_t baseType, std::uint8_t size)
{
    struct Kind
    {
        std::uint8_t width;
        bool isSigned;
        bool isFloat;
        bool invalidAtZero; // the "z" types
        bool isText;
    };
    // By base type number: enum, sint8, uint8, sint16, uint16, sint32, uint32, string,
    // float32, float64, uint8z, uint16z, uint32z, byte, sint64, uint64, uint64z.
    constexpr std::array<Kind, 17> Kinds = {{{1, false, false, false, false},
                                             {1, true, false, false, false},
                                             {1, false, false, false, false},
                                             {2, true, false, false, false},
                                             {2, false, false, false, false},
                                             {4, true, false, false, false},
                                             {4, false, false, false, false},
                                             {1, false, false, false, true},
                                             {4, false, true, false, false},
                                             {8, false, true, false, false},
                                             {1, false, false, true, false},
                                             {2, false, false, true, false},
                                             {4, false, false, true, false},
                                             {1, false, false, false, false},
                                             {8, true, false, false, false},
                                             {8, false, false, false, false},
                                             {8, false, false, true, false}}};
    const std::size_t type = baseType & 0x1Fu; // bit 7 only says the type has a byte order
    FieldAt field;
    if (type >= Kinds.size() || Kinds[type].isText || size < Kinds[type].width) {
        return field; // not a number: as if the message did not have it
    }
    const Kind &kind = Kinds[type];
    const unsigned bits = 8u * kind.width;
    field.offset = offset;
    field.unusedBits = static_cast<std::uint8_t>(64u - bits);
    field.width = kind.width;
    field.isFloat = kind.isFloat;
    field.isApart = kind.isFloat || (kind.width == 8 && !kind.isSigned);
    field.mask = kind.width == 8 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    field.invalid = kind.invalidAtZero ? 0 : kind.isSigned ? field.mask >> 1 : field.mask;
    field.signBit = kind.isSigned && !kind.isFloat ? std::uint64_t{1} << (bits - 1) : 0;
    field.type = static_cast<std::uint8_t>(type);
    return field;
}

// A field's raw value read apart (see FieldAt::isApart), NaN where it is not a finite number.
[[gnu::noinline]] double NumberApart(std::uint64_t raw, const FieldAt &field)
{
    if (!field.isFloat) {
        return static_cast<double>(raw);
    }
    const double value = field.width == 4
                             ? double(std::bit_cast<float>(static_cast<std::uint32_t>(raw)))
                             : std::bit_cast<double>(raw);
    return std::isfinite(value) ? value : NoNumber;
}

// A field's first value, NaN where the message does not have the field or holds its invalid
// value there. content runs eight bytes on past the message, so that any field is one load.
// The byte order is the definition's, a template argument so that a record of either order
// is read without asking it field by field.
template<std::endian Order>
[[gnu::always_inline]] inline double ReadNumber(Bytes content, const FieldAt &field)
{
    std::uint64_t raw = 0;
    std::memcpy(&raw, content.subspan(field.offset, sizeof raw).data(), sizeof raw);
    if constexpr (Order != std::endian::native) {
        raw = ByteSwap(raw) >> field.unusedBits;
    }
    raw &= field.mask;
    if (raw == field.invalid) {
        return NoNumber;
    }
    if (field.isApart) [[unlikely]] {
        return NumberApart(raw, field);
    }
    // Flipping the sign bit and taking it away again extends the sign; unsigned, it is 0.
    return static_cast<double>(static_cast<std::int64_t>((raw ^ field.signBit) - field.signBit));
}

// A value as the store keeps it; none where it is beyond a single's range (a 64-bit field can
// hold such a number, and no measurement is one).
float Single(double value)
{
    return std::abs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value)
                                                                : TrackSample::NoValue();
}

// The fields a track is made of, wherever a definition places them.
enum class Wanted : std::uint8_t
{
    Latitude,
    Longitude,
    Altitude,
    EnhancedAltitude,
    Speed,
    EnhancedSpeed,
    HeartRate,
    Cadence,
    Power,
    Temperature,
    SystemTime, // of a timestamp correlation: the power-on clock at its timestamp
    Timestamp   // of any message
};
constexpr std::size_t WantedCount = 12;

std::optional<Wanted> WantedField(std::uint16_t global, std::uint8_t field)
{
    if (field == TimestampField) {
        return Wanted::Timestamp;
    }
    if (global == CorrelationMessage) {
        return field == 1 ? std::optional(Wanted::SystemTime) : std::nullopt;
    }
    if (global != RecordMessage) {
        return std::nullopt;
    }
    switch (field) {
    case 0:
        return Wanted::Latitude;
    case 1:
        return Wanted::Longitude;
    case 2:
        return Wanted::Altitude;
    case 3:
        return Wanted::HeartRate;
    case 4:
        return Wanted::Cadence;
    case 6:
        return Wanted::Speed;
    case 7:
        return Wanted::Power;
    case 13:
        return Wanted::Temperature;
    case 73:
        return Wanted::EnhancedSpeed;
    case 78:
        return Wanted::EnhancedAltitude;
    default:
        return std::nullopt;
    }
}

// What a definition message says of the data messages of its local type.
struct Layout
{
    std::uint32_t size = 0; // of a data message's content, after its header byte
    std::uint16_t global = 0;
    bool defined = false;
    bool bigEndian = false;
    // A record message whose wanted fields each have the base type the FIT profile gives it,
    // as devices write them: read by FitScan::takeProfileRecord, each field by its type.
    bool profileRecord = false;
    std::uint16_t present = 0; // bit w: the message has field Wanted w, as a number
    std::array<FieldAt, WantedCount> fields{};
};

// The base type the FIT profile gives each wanted field of a record, by Wanted.
constexpr std::array<std::uint8_t, WantedCount> ProfileTypes = {
    5, // latitude: sint32
    5, // longitude: sint32
    4, // altitude: uint16
    6, // enhanced altitude: uint32
    4, // speed: uint16
    6, // enhanced speed: uint32
    2, // heart rate: uint8
    2, // cadence: uint8
    4, // power: uint16
    1, // temperature: sint8
    6, // system time (not of a record): uint32
    6, // timestamp: uint32
};

// Sets what the definition of layout's fields tells of reading them at all.
void PlanLayout(Layout &layout)
{
    layout.present = 0;
    bool profile = layout.global == RecordMessage;
    for (std::size_t w = 0; w < WantedCount; ++w) {
        const FieldAt &field = layout.fields[w];
        if (field.mask != 0) {
            layout.present = static_cast<std::uint16_t>(layout.present | 1u << w);
            profile = profile && field.type == ProfileTypes[w];
        }
    }
    layout.profileRecord = profile;
}

// The first value of a field of the profile's type Value (see Layout::profileRecord), or the
// type's invalid value where the message does not have the field: for these types, the
// largest value.
template<class Value> constexpr Value InvalidValue = std::numeric_limits<Value>::max();

template<class Value, std::endian Order>
[[gnu::always_inline]] inline Value ProfileValue(const Layout &layout, Bytes content, Wanted which)
{
    const auto w = static_cast<std::size_t>(which);
    if ((layout.present >> w & 1u) == 0) [[unlikely]] {
        return InvalidValue<Value>;
    }
    Value value = 0;
    std::memcpy(&value, content.subspan(layout.fields[w].offset, sizeof value).data(),
                sizeof value);
    if constexpr (Order != std::endian::native && sizeof value > 1) {
        value = std::bit_cast<Value>(ByteSwap(std::bit_cast<std::make_unsigned_t<Value>>(value)));
    }
    return value;
}

// A measured value as the store keeps it: an integer of 32 bits or less converts to a
// single as Single(double(value)) does.
template<class Value> float Measured(Value value)
{
    return value != InvalidValue<Value> ? static_cast<float>(value) : TrackSample::NoValue();
}

// A record's altitude and speed as the store keeps them, from FIT's scaled values: value / 5 - 500
// (m) and value / 1000 (m/s), in doubles, rounded to singles. The multiplications below give the
// same singles for every value of 32 bits or less (a search of them all found so), at a fraction of
// a division's cost.
template<class Value> float Altitude(Value value)
{
    constexpr std::int64_t Offset = 2500; // 500 m, scaled
    return value != InvalidValue<Value>
               ? static_cast<float>(static_cast<double>(static_cast<std::int64_t>(value) - Offset) *
                                    0.2)
               : TrackSample::NoValue();
}

template<class Value> float Speed(Value value)
{
    return value != InvalidValue<Value> ? static_cast<float>(static_cast<double>(value) * 0.001)
                                        : TrackSample::NoValue();
}

// The fields of one data message, in its definition's byte order.
template<std::endian Order> class MessageFields
{
public:
    // content: the message's and eight bytes more.
    MessageFields(const Layout &layout, Bytes content) : m_layout(layout), m_content(content) {}

    [[nodiscard, gnu::always_inline]] double operator[](Wanted which) const
    {
        return ReadNumber<Order>(m_content, m_layout.fields[static_cast<std::size_t>(which)]);
    }

private:
    const Layout &m_layout;
    Bytes m_content;
};

// A semicircle is 45 * 2^-29 degrees: 90 degrees is 2^30 of them exactly, and every sint32
// longitude is within 180.
constexpr std::int32_t QuarterTurn = std::int32_t{1} << 30;

#if defined(__SSE2__)
// float((double(lane) + offset) * scale) for each of four lanes, as a scalar conversion gives it.
[[gnu::always_inline]] inline __m128 Singles(__m128i lanes, double offset, double scale)
{
    const __m128d by = _mm_set1_pd(scale);
    const __m128d plus = _mm_set1_pd(offset);
    const __m128d low = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(lanes), plus), by);
    const __m128d high =
        _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(lanes, lanes)), plus), by);
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// values, with NaN in the lanes where none is set.
[[gnu::always_inline]] inline __m128 NoneWhere(__m128i none, __m128 values)
{
    const __m128 mask = _mm_castsi128_ps(none);
    return _mm_or_ps(_mm_and_ps(mask, _mm_set1_ps(TrackSample::NoValue())),
                     _mm_andnot_ps(mask, values));
}
#endif

// Records of one profile layout (see Layout::profileRecord) that lie one after another in
// memory, each stride bytes on from the one before, in the definition's byte order: a field of
// a record given by its index, read by its type as ProfileValue reads it. A column is written
// by a loop chosen once for the fields the layout has, four records at a time where the
// processor has SSE2, the others (and the last few) one by one.
template<std::endian Order> class ProfileRun
{
public:
    // first: the first record's content, whose last record runs ReadAhead bytes on.
    ProfileRun(const Layout &layout, const unsigned char *first, std::size_t stride)
        : m_first(first), m_stride(stride)
    {
        for (std::size_t w = 0; w < WantedCount; ++w) {
            const bool present = (layout.present >> w & 1u) != 0;
            m_offset[w] = present ? layout.fields[w].offset : 0;
            m_keep[w] = present ? ~std::uint64_t{0} : 0;
        }
    }

    // A field the layout has.
    template<class Value>
    [[nodiscard, gnu::always_inline]] Value present(std::size_t record, Wanted which) const
    {
        using Raw = std::make_unsigned_t<Value>;
        Raw raw = 0;
        std::memcpy(&raw, m_first + record * m_stride + m_offset[static_cast<std::size_t>(which)],
                    sizeof raw);
        if constexpr (Order != std::endian::native && sizeof raw > 1) {
            raw = ByteSwap(raw);
        }
        return std::bit_cast<Value>(raw);
    }

    // Any field: the invalid value where the layout does not have it.
    template<class Value>
    [[nodiscard, gnu::always_inline]] Value get(std::size_t record, Wanted which) const
    {
        using Raw = std::make_unsigned_t<Value>;
        const auto w = static_cast<std::size_t>(which);
        const auto raw = std::bit_cast<Raw>(present<Value>(record, which));
        const auto keep = static_cast<Raw>(m_keep[w]);
        const auto invalid = std::bit_cast<Raw>(InvalidValue<Value>);
        return std::bit_cast<Value>(static_cast<Raw>((raw & keep) | (invalid & ~keep)));
    }

    // A record's value as takeProfileRecord sets it.
    template<PointValue Which>
    [[nodiscard, gnu::always_inline]] float value(std::size_t record) const
    {
        if constexpr (Which == PointValue::Elevation) {
            const auto altitude = get<std::uint32_t>(record, Wanted::EnhancedAltitude);
            return altitude != InvalidValue<std::uint32_t>
                       ? Altitude(altitude)
                       : Altitude(get<std::uint16_t>(record, Wanted::Altitude));
        } else if constexpr (Which == PointValue::Speed) {
            const auto speed = get<std::uint32_t>(record, Wanted::EnhancedSpeed);
            return speed != InvalidValue<std::uint32_t>
                       ? Speed(speed)
                       : Speed(get<std::uint16_t>(record, Wanted::Speed));
        } else if constexpr (Which == PointValue::HeartRate) {
            return Measured(get<std::uint8_t>(record, Wanted::HeartRate));
        } else if constexpr (Which == PointValue::Cadence) {
            return Measured(get<std::uint8_t>(record, Wanted::Cadence));
        } else if constexpr (Which == PointValue::Power) {
            return Measured(get<std::uint16_t>(record, Wanted::Power));
        } else {
            return Measured(get<std::int8_t>(record, Wanted::Temperature));
        }
    }

#if defined(__SSE2__)
    // A field the layout has of four records from record on, one to a lane, sign- or
    // zero-extended.
    template<class Value>
    [[nodiscard, gnu::always_inline]] __m128i lanes(std::size_t record, Wanted which) const
    {
        if constexpr (Order == std::endian::native) {
            // Four bytes from each field's first, into a lane at once, then cut to the field's
            // width: a record runs ReadAhead bytes on, so the bytes are there.
            const unsigned char *const at = m_first + m_offset[static_cast<std::size_t>(which)];
            const auto load = [this, at, record](std::size_t k) {
                return _mm_loadu_si32(at + (record + k) * m_stride);
            };
            const __m128i all = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load(0), load(1)),
                                                   _mm_unpacklo_epi32(load(2), load(3)));
            constexpr int Unused = 32 - 8 * static_cast<int>(sizeof(Value));
            if constexpr (Unused == 0) {
                return all;
            } else if constexpr (std::is_signed_v<Value>) {
                return _mm_srai_epi32(_mm_slli_epi32(all, Unused), Unused);
            } else {
                return _mm_srli_epi32(_mm_slli_epi32(all, Unused), Unused);
            }
        } else {
            const auto lane = [this, record, which](std::size_t k) {
                return static_cast<std::int32_t>(present<Value>(record + k, which));
            };
            return _mm_setr_epi32(lane(0), lane(1), lane(2), lane(3));
        }
    }

    // The values of the records from the first on, as value() gives each, into column, four
    // at a time: returns how many, the most that are a multiple of four.
    template<PointValue Which>
    [[gnu::always_inline]] std::size_t fillValues(float *column, std::size_t count) const
    {
        const std::size_t groups = count / 4 * 4;
        if constexpr (Which == PointValue::Elevation) {
            fillScaled<Which>(column, groups, Wanted::EnhancedAltitude, Wanted::Altitude, -2500.0,
                              0.2);
        } else if constexpr (Which == PointValue::Speed) {
            fillScaled<Which>(column, groups, Wanted::EnhancedSpeed, Wanted::Speed, 0.0, 0.001);
        } else if constexpr (Which == PointValue::HeartRate) {
            fillMeasured<std::uint8_t>(column, groups, Wanted::HeartRate);
        } else if constexpr (Which == PointValue::Cadence) {
            fillMeasured<std::uint8_t>(column, groups, Wanted::Cadence);
        } else if constexpr (Which == PointValue::Power) {
            fillMeasured<std::uint16_t>(column, groups, Wanted::Power);
        } else {
            fillMeasured<std::int8_t>(column, groups, Wanted::Temperature);
        }
        return groups;
    }
#endif

private:
#if defined(__SSE2__)
    [[nodiscard]] bool has(Wanted which) const
    {
        return m_keep[static_cast<std::size_t>(which)] != 0;
    }

    static void fillNone(float *column, std::size_t groups)
    {
        for (std::size_t i = 0; i < groups; i += 4) {
            _mm_storeu_ps(column + i, _mm_set1_ps(TrackSample::NoValue()));
        }
    }

    // Measured(): singles, NaN where a field holds its invalid value or the layout lacks it.
    template<class Value>
    [[gnu::always_inline]] void fillMeasured(float *column, std::size_t groups, Wanted which) const
    {
        if (!has(which)) {
            fillNone(column, groups);
            return;
        }
        const __m128i invalid = _mm_set1_epi32(InvalidValue<Value>);
        for (std::size_t i = 0; i < groups; i += 4) {
            const __m128i raw = lanes<Value>(i, which);
            _mm_storeu_ps(column + i,
                          NoneWhere(_mm_cmpeq_epi32(raw, invalid), _mm_cvtepi32_ps(raw)));
        }
    }

    // Altitude() or Speed(): of the 32-bit field where it is valid, else of the 16-bit one
    // (record by record, where some are not). The doubles are exact integers before the
    // multiplication, as there.
    template<PointValue Which>
    [[gnu::always_inline]] void fillScaled(float *column, std::size_t groups, Wanted wide,
                                           Wanted narrow, double offset, double scale) const
    {
        if (has(wide)) {
            const bool fallBack = has(narrow);
            for (std::size_t i = 0; i < groups; i += 4) {
                const __m128i raw = lanes<std::uint32_t>(i, wide);
                const __m128i none = _mm_cmpeq_epi32(raw, _mm_set1_epi32(-1));
                if (fallBack && _mm_movemask_epi8(none) != 0) [[unlikely]] {
                    for (std::size_t k = i; k < i + 4; ++k) {
                        column[k] = value<Which>(k);
                    }
                    continue;
                }
                // Unsigned, as signed lanes with the top bit flipped: 2^31 less.
                _mm_storeu_ps(column + i,
                              NoneWhere(none, Singles(_mm_xor_si128(raw, _mm_set1_epi32(INT32_MIN)),
                                                      2147483648.0 + offset, scale)));
            }
        } else if (has(narrow)) {
            for (std::size_t i = 0; i < groups; i += 4) {
                const __m128i raw = lanes<std::uint16_t>(i, narrow);
                _mm_storeu_ps(column + i, NoneWhere(_mm_cmpeq_epi32(raw, _mm_set1_epi32(0xFFFF)),
                                                    Singles(raw, offset, scale)));
            }
        } else {
            fillNone(column, groups);
        }
    }
#endif

    const unsigned char *m_first;
    std::size_t m_stride;
    std::array<std::uint32_t, WantedCount> m_offset{};
    std::array<std::uint64_t, WantedCount> m_keep{};
};

// The places and times of count records of a run into the store's slots from first on: each
// time one that fits the store (checked before), sinceMidnight seconds from FIT's epoch on.
// Each column in one go, from a copy of the run that no store to a column can touch.
template<std::endian Order>
void FillPlaces(const ProfileRun<Order> &records, std::size_t count, TrackData &s,
                std::size_t first, std::int64_t sinceMidnight)
{
    const ProfileRun<Order> run = records;
    const auto degrees = [&run](std::size_t record, Wanted which) {
        return static_cast<float>(
            static_cast<double>(run.template present<std::int32_t>(record, which)) *
            DegreesPerSemicircle);
    };
    const auto fillDegrees = [&](StoreColumn<float> &column, Wanted which) {
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= count; i += 4) {
            _mm_storeu_ps(&column[first + i], Singles(run.template lanes<std::int32_t>(i, which),
                                                      0.0, DegreesPerSemicircle));
        }
#endif
        for (; i < count; ++i) {
            column[first + i] = degrees(i, which);
        }
    };
    fillDegrees(s.X, Wanted::Longitude);
    fillDegrees(s.Y, Wanted::Latitude);
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each time fits 32 bits, and the sum of their low 32 bits wraps round to it.
    const __m128i shift = _mm_set1_epi32(static_cast<std::int32_t>(sinceMidnight));
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(&s.Time[first + i]),
            _mm_add_epi32(run.template lanes<std::uint32_t>(i, Wanted::Timestamp), shift));
    }
#endif
    for (; i < count; ++i) {
        s.Time[first + i] = static_cast<std::int32_t>(
            sinceMidnight + run.template present<std::uint32_t>(i, Wanted::Timestamp));
    }
}

// The column of a value for count records of a run, where the track has the value (seen).
template<PointValue Which, std::endian Order>
void FillValue(const ProfileRun<Order> &records, std::size_t count, TrackData &s, std::size_t first,
               unsigned seen)
{
    const auto v = static_cast<std::size_t>(Which);
    if ((seen >> v & 1u) == 0) {
        return;
    }
    const ProfileRun<Order> run = records;
    float *const column = s.Values[v].data() + first;
    std::size_t i = 0;
#if defined(__SSE2__)
    i = run.template fillValues<Which>(column, count);
#endif
    for (; i < count; ++i) {
        column[i] = run.template value<Which>(i);
    }
}

// The source's bytes through one fixed buffer: a record is looked at whole in memory, and the
// check sum is folded over what has been read, a buffer at a time.
class ByteWindow
{
public:
    // The buffer is not cleared: only the bytes read into it are looked at, and the
    // ReadAhead after them, which each fill clears.
    explicit ByteWindow(ByteSource &source)
        : m_source(source),
          m_buffer(std::make_unique_for_overwrite<unsigned char[]>(BufferSize + ReadAhead))
    {
        std::fill_n(m_buffer.get(), ReadAhead, 0);
    }

    // Whether count bytes (at most LongestRecord) are there from the current one on.
    [[gnu::always_inline]] bool ensure(std::size_t count)
    {
        return m_end - m_begin >= count || fill(count);
    }
    [[nodiscard]] unsigned at(std::size_t index) const { return buffer()[m_begin + index]; }
    [[nodiscard]] Bytes view(std::size_t from, std::size_t count) const
    {
        return buffer().subspan(m_begin + from, count);
    }
    // The bytes read and not yet taken, and ReadAhead more after them (left from before).
    [[nodiscard]] Bytes rest() const
    {
        return buffer().subspan(m_begin, m_end - m_begin + ReadAhead);
    }
    void skip(std::size_t count) { m_begin += count; }
    // The position of the current byte in the source.
    [[nodiscard]] std::int64_t offset() const
    {
        return m_bufferOffset + static_cast<std::int64_t>(m_begin);
    }
    // The errno value of a read that failed, else 0.
    [[nodiscard]] int error() const { return m_error; }

    // The check sum starts from the current byte, and sums the bytes up to it.
    void startCheck()
    {
        m_checkFrom = m_begin;
        m_check = 0;
    }
    std::uint16_t check()
    {
        foldCheck();
        return m_check;
    }
    // Sums the bytes up to count on from the current one now, while they are in the nearest
    // cache, rather than when the buffer is refilled. The current byte must then reach them.
    void checkAhead(std::size_t count)
    {
        m_check = UpdateCrc(m_check, buffer().subspan(m_checkFrom, m_begin + count - m_checkFrom));
        m_checkFrom = m_begin + count;
    }

private:
    void foldCheck()
    {
        m_check = UpdateCrc(m_check, buffer().subspan(m_checkFrom, m_begin - m_checkFrom));
        m_checkFrom = m_begin;
    }

    [[gnu::noinline]] bool fill(std::size_t count)
    {
        foldCheck();
        const std::span<unsigned char> whole(m_buffer.get(), BufferSize + ReadAhead);
        std::copy(whole.begin() + static_cast<std::ptrdiff_t>(m_begin),
                  whole.begin() + static_cast<std::ptrdiff_t>(m_end), whole.begin());
        m_bufferOffset += static_cast<std::int64_t>(m_begin);
        m_end -= m_begin;
        m_begin = 0;
        m_checkFrom = 0;
        while (m_end < count && !m_ended) {
            const std::size_t room = std::min(BlockSize, BufferSize - m_end);
            auto *into = reinterpret_cast<char *>(&whole[m_end]);
            const ByteSource::Block block = m_source.read(into, room);
            m_end += block.count;
            if (block.error != 0) {
                m_error = block.error;
                m_ended = true;
            } else if (block.count == 0) {
                m_ended = true;
            }
        }
        std::fill_n(whole.subspan(m_end, ReadAhead).begin(), ReadAhead, 0);
        return m_end >= count;
    }

    [[nodiscard]] Bytes buffer() const { return {m_buffer.get(), BufferSize + ReadAhead}; }

    ByteSource &m_source;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_begin = 0; // the current byte
    std::size_t m_end = 0;   // after the last byte read
    std::int64_t m_bufferOffset = 0;
    bool m_ended = false;
    int m_error = 0;
    std::size_t m_checkFrom = 0;
    std::uint16_t m_check = 0;
};

// How times counted from the device's power-on are dated, as a read before has found out.
struct Dating
{
    // FIT seconds to add to them: the timestamp correlation's timestamp less its system time.
    std::optional<std::int64_t> offset;
    // Other times are dated but these cannot be: their points take the time before.
    bool dropUndated = false;
    // No time is dated: the track keeps the power-on clock, with no calendar date.
    bool undated = false;
};

// One read of the whole source, feeding the positioned records to a builder.
class FitScan
{
public:
    FitScan(ByteSource &source, TrackBuilder &builder, const Dating &dating)
        : m_bytes(source), m_builder(builder), m_dating(dating), m_offset(dating.offset)
    {
    }

    TrackReadResult run()
    {
        for (bool first = true;; first = false) {
            if (!first && !m_bytes.ensure(1)) {
                if (m_bytes.error() != 0) {
                    return cannotRead();
                }
                break;
            }
            if (std::optional<TrackReadResult> fault = readFile(first)) {
                return *fault;
            }
        }
        if (m_builder.count() == 0) {
            return StoppedReading("the file holds no positioned records");
        }
        return m_checkFault ? *m_checkFault : TrackReadResult{};
    }

    // Whether a point took a power-on time that this read could not date as it went.
    [[nodiscard]] bool tookUndatedTime() const { return m_tookUndatedTime; }
    [[nodiscard]] std::optional<std::int64_t> offset() const { return m_offset; }
    [[nodiscard]] bool sawDateTimes() const { return m_sawDateTimes; }

private:
    static TrackReadResult fault(std::int64_t at, const std::string &what)
    {
        return StoppedReading("byte " + std::to_string(at) + ": " + what);
    }

    [[nodiscard]] TrackReadResult cannotRead() const
    {
        return fault(m_bytes.offset(),
                     std::string("cannot read further: ") + std::strerror(m_bytes.error()));
    }

    // The source ended, or failed, before the bytes wanted at position at.
    [[nodiscard]] TrackReadResult endedEarly(std::int64_t at, const std::string &where) const
    {
        return m_bytes.error() != 0 ? cannotRead()
                                    : fault(at, "the file ends " + where + " (cut short)");
    }

    static TrackReadResult pastDataEnd(std::int64_t at, std::int64_t dataEnd)
    {
        return fault(at, "a record runs past byte " + std::to_string(dataEnd) +
                             ", where the file header says the data ends");
    }

    // One FIT file, from its header to its check sum.
    std::optional<TrackReadResult> readFile(bool first)
    {
        const std::int64_t start = m_bytes.offset();
        m_bytes.startCheck();
        constexpr const char *NotAnother = "what follows the check sum is not another FIT file";
        if (!m_bytes.ensure(ShortHeaderSize)) {
            return first || m_bytes.error() != 0 ? endedEarly(start, "inside its header")
                                                 : fault(start, NotAnother);
        }
        const std::size_t headerSize = m_bytes.at(0);
        const bool marked = m_bytes.at(8) == '.' && m_bytes.at(9) == 'F' && m_bytes.at(10) == 'I' &&
                            m_bytes.at(11) == 'T';
        if ((headerSize != ShortHeaderSize && headerSize != LongHeaderSize) || !marked) {
            if (!first) {
                return fault(start, NotAnother);
            }
            return fault(start, marked ? "the file header's size is " + std::to_string(headerSize) +
                                             " bytes, not 12 or 14"
                                       : std::string("the file header lacks its \".FIT\" mark"));
        }
        if (!m_bytes.ensure(headerSize)) {
            return endedEarly(start, "inside its header");
        }
        const Bytes header = m_bytes.view(0, headerSize);
        if (headerSize == LongHeaderSize) {
            const auto stored = Load<std::uint16_t>(header, ShortHeaderSize, false);
            if (stored != 0 && stored != UpdateCrc(0, header.first(ShortHeaderSize))) {
                return fault(start + static_cast<std::int64_t>(ShortHeaderSize),
                             "the file header's check sum does not match it");
            }
        }
        const std::int64_t dataEnd =
            start + static_cast<std::int64_t>(headerSize) + Load<std::uint32_t>(header, 4, false);
        m_bytes.skip(headerSize);
        if (!first) {
            m_builder.startSegment();
        }
        m_layouts = {}; // each chained file defines its local types anew
        if (std::optional<TrackReadResult> stopped = readRecords(dataEnd)) {
            return stopped;
        }
        const std::uint16_t computed = m_bytes.check();
        if (!m_bytes.ensure(CheckSumSize)) {
            return endedEarly(dataEnd, "before its check sum");
        }
        if (Load<std::uint16_t>(m_bytes.view(0, CheckSumSize), 0, false) != computed &&
            !m_checkFault) {
            m_checkFault = fault(dataEnd, "the file's check sum does not match its contents");
        }
        m_bytes.skip(CheckSumSize);
        return std::nullopt;
    }

    std::optional<TrackReadResult> readRecords(std::int64_t dataEnd)
    {
        for (;;) {
            takeDataMessages(dataEnd);
            const std::int64_t at = m_bytes.offset();
            if (at >= dataEnd) {
                return std::nullopt;
            }
            if (!m_bytes.ensure(1)) {
                return endedEarly(at, "at a record boundary, before byte " +
                                          std::to_string(dataEnd) +
                                          ", where the file header says the data ends");
            }
            const unsigned header = m_bytes.at(0);
            int timeOffset = NoTimeOffset;
            std::size_t local = header & 0x0Fu;
            if ((header & 0x80u) != 0) {
                local = header >> 5 & 0x03u;
                timeOffset = static_cast<int>(header & 0x1Fu);
            } else if ((header & 0x40u) != 0) {
                if (std::optional<TrackReadResult> stopped =
                        readDefinition(at, dataEnd, local, (header & 0x20u) != 0)) {
                    return stopped;
                }
                continue;
            }
            const Layout &layout = m_layouts[local];
            if (!layout.defined) {
                return fault(at, "a data message of local type " + std::to_string(local) +
                                     " comes before any definition of that type");
            }
            const std::size_t length = 1 + std::size_t{layout.size};
            if (static_cast<std::int64_t>(length) > dataEnd - at) {
                return pastDataEnd(at, dataEnd);
            }
            if (!m_bytes.ensure(length)) {
                return endedEarly(at, "inside a record");
            }
            takeData(layout, m_bytes.view(1, layout.size + ReadAhead), timeOffset);
            m_bytes.skip(length);
        }
    }

    // Takes data messages from the current byte on while each lies whole in the window and
    // before dataEnd: the run of records between two definitions, without the checks that
    // one at a block's edge or a fault needs. Stops at anything else, for readRecords.
    void takeDataMessages(std::int64_t dataEnd)
    {
        const Bytes window = m_bytes.rest();
        const std::size_t room = static_cast<std::size_t>(std::clamp<std::int64_t>(
            dataEnd - m_bytes.offset(), 0, static_cast<std::int64_t>(window.size() - ReadAhead)));
        std::size_t at = 0;
        std::size_t checked = 0;
        while (at < room) {
            const unsigned header = window[at];
            if ((header & 0xC0u) == 0x40u) {
                break; // a definition
            }
            const bool compressed = (header & 0x80u) != 0;
            const Layout &layout = m_layouts[compressed ? header >> 5 & 0x03u : header & 0x0Fu];
            const std::size_t length = 1 + std::size_t{layout.size};
            if (!layout.defined || length > room - at) {
                break;
            }
            if (!compressed && layout.profileRecord) {
                const std::size_t taken =
                    layout.bigEndian ? takeRun<std::endian::big>(layout, window, at, room)
                                     : takeRun<std::endian::little>(layout, window, at, room);
                if (taken != 0) {
                    at += taken;
                    if (at - checked >= CheckedAtOnce) {
                        m_bytes.checkAhead(at);
                        checked = at;
                    }
                    continue;
                }
            }
            takeData(layout, window.subspan(at + 1, layout.size + ReadAhead),
                     compressed ? static_cast<int>(header & 0x1Fu) : NoTimeOffset);
            at += length;
        }
        m_bytes.skip(at);
    }

    std::optional<TrackReadResult> readDefinition(std::int64_t at, std::int64_t dataEnd,
                                                  std::size_t local, bool developer)
    {
        // The header, a reserved byte, the architecture, the global number and the field count.
        constexpr std::size_t FixedPart = 6;
        constexpr std::size_t FieldDefinitionSize = 3;
        const auto have = [&](std::size_t length) -> std::optional<TrackReadResult> {
            if (static_cast<std::int64_t>(length) > dataEnd - at) {
                return pastDataEnd(at, dataEnd);
            }
            if (!m_bytes.ensure(length)) {
                return endedEarly(at, "inside a record");
            }
            return std::nullopt;
        };
        std::size_t length = FixedPart;
        if (std::optional<TrackReadResult> stopped = have(length)) {
            return stopped;
        }
        const unsigned architecture = m_bytes.at(2);
        if (architecture > 1) {
            return fault(at, "a definition message gives its architecture as " +
                                 std::to_string(architecture) +
                                 ", neither 0 (little-endian) nor 1 (big-endian)");
        }
        const std::size_t fields = m_bytes.at(5);
        length += FieldDefinitionSize * fields + (developer ? 1 : 0);
        if (std::optional<TrackReadResult> stopped = have(length)) {
            return stopped;
        }
        const std::size_t developerFields = developer ? m_bytes.at(length - 1) : 0;
        length += FieldDefinitionSize * developerFields;
        if (std::optional<TrackReadResult> stopped = have(length)) {
            return stopped;
        }
        const Bytes definition = m_bytes.view(0, length);
        Layout layout;
        layout.defined = true;
        layout.bigEndian = architecture == 1;
        layout.global = Load<std::uint16_t>(definition, 3, layout.bigEndian);
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < fields; ++i) {
            const Bytes field =
                definition.subspan(FixedPart + FieldDefinitionSize * i, FieldDefinitionSize);
            if (const std::optional<Wanted> wanted = WantedField(layout.global, field[0])) {
                layout.fields[static_cast<std::size_t>(*wanted)] =
                    FieldOf(offset, field[2], field[1]);
            }
            offset += field[1];
        }
        // Developer fields come after the others; only their sizes matter here.
        const std::size_t developerStart = FixedPart + FieldDefinitionSize * fields + 1;
        for (std::size_t i = 0; i < developerFields; ++i) {
            offset += definition[developerStart + FieldDefinitionSize * i + 1];
        }
        layout.size = offset;
        PlanLayout(layout);
        m_layouts[local] = layout;
        m_bytes.skip(length);
        return std::nullopt;
    }

    // The bytes of records taken that are summed at once, at least (see ByteWindow::checkAhead).
    static constexpr std::size_t CheckedAtOnce = 4096;

    // The records taken at once, at most: their bytes and their columns stay in the nearest
    // cache.
    static constexpr std::size_t MostInRun = 256;

    // Takes the records from window[at] on, before room, that have that one's header byte (a
    // data message of a profile record layout) and that the builder takes the plain way, as
    // takeProfileRecord would take each: a column at a time, straight into the store. Returns
    // the bytes taken; 0 where the first record is not one of them, for takeProfileRecord.
    template<std::endian Order>
    std::size_t takeRun(const Layout &layout, Bytes window, std::size_t at, std::size_t room)
    {
        constexpr unsigned Placed = 1u << static_cast<unsigned>(Wanted::Timestamp) |
                                    1u << static_cast<unsigned>(Wanted::Latitude) |
                                    1u << static_cast<unsigned>(Wanted::Longitude);
        if ((layout.present & Placed) != Placed) {
            return 0;
        }
        const TrackBuilder::PlainSlots slots = m_builder.plainSlots();
        const std::size_t length = 1 + std::size_t{layout.size};
        const std::size_t most =
            std::min({MostInRun, (room - at) / length, static_cast<std::size_t>(slots.room)});
        const Bytes records = window.subspan(at);
        const ProfileRun<Order> run(layout, records.subspan(1).data(), length);
        const unsigned char header = records[0];
        const unsigned unseen = AllValueBits & ~slots.valuesSeen;
        std::size_t count = 0;
        for (; count < most; ++count) {
            const std::uint32_t stamp =
                run.template present<std::uint32_t>(count, Wanted::Timestamp);
            const std::int32_t latitude =
                run.template present<std::int32_t>(count, Wanted::Latitude);
            const std::int32_t longitude =
                run.template present<std::int32_t>(count, Wanted::Longitude);
            const auto time = static_cast<std::uint64_t>(FitEpoch + std::int64_t{stamp});
            if (records[count * length] != header || stamp == InvalidValue<std::uint32_t> ||
                stamp < FirstDateTime || time - slots.timeLow >= slots.timeSpan ||
                latitude < -QuarterTurn || latitude > QuarterTurn ||
                longitude == InvalidValue<std::int32_t>) {
                break;
            }
            if (unseen != 0 && hasValueAmong(run, count, unseen)) {
                break; // the track's first of that value: the builder takes it apart
            }
        }
        if (count == 0) {
            return 0;
        }
        TrackData &s = m_builder.store();
        const auto first = static_cast<std::size_t>(slots.first);
        FillPlaces(run, count, s, first, FitEpoch - slots.firstMidnight);
        FillValue<PointValue::Elevation>(run, count, s, first, slots.valuesSeen);
        FillValue<PointValue::Speed>(run, count, s, first, slots.valuesSeen);
        FillValue<PointValue::HeartRate>(run, count, s, first, slots.valuesSeen);
        FillValue<PointValue::Cadence>(run, count, s, first, slots.valuesSeen);
        FillValue<PointValue::Power>(run, count, s, first, slots.valuesSeen);
        FillValue<PointValue::Temperature>(run, count, s, first, slots.valuesSeen);
        const std::uint32_t last =
            run.template present<std::uint32_t>(count - 1, Wanted::Timestamp);
        m_lastTime = last;
        m_sawDateTimes = true;
        m_builder.takePlain(static_cast<std::int32_t>(count), FitEpoch + std::int64_t{last});
        return count * length;
    }

    // Whether the record has one of the values (PointValue bits).
    template<std::endian Order>
    [[gnu::noinline]] static bool hasValueAmong(const ProfileRun<Order> &run, std::size_t record,
                                                unsigned values)
    {
        const std::array<float, PointValueCount> all = {
            run.template value<PointValue::Elevation>(record),
            run.template value<PointValue::Speed>(record),
            run.template value<PointValue::HeartRate>(record),
            run.template value<PointValue::Cadence>(record),
            run.template value<PointValue::Power>(record),
            run.template value<PointValue::Temperature>(record)};
        for (std::size_t v = 0; v < all.size(); ++v) {
            if ((values >> v & 1u) != 0 && !std::isnan(all[v])) {
                return true;
            }
        }
        return false;
    }

    // timeOffset: that of a compressed timestamp header, else NoTimeOffset. Inline in the
    // loops over records, where a profile record is read.
    [[gnu::always_inline]] void takeData(const Layout &layout, Bytes content, int timeOffset)
    {
        if (layout.profileRecord) {
            if (layout.bigEndian) {
                takeProfileRecord<std::endian::big>(layout, content, timeOffset);
            } else {
                takeProfileRecord<std::endian::little>(layout, content, timeOffset);
            }
        } else if (layout.bigEndian) {
            take(MessageFields<std::endian::big>(layout, content), layout.global, timeOffset);
        } else {
            take(MessageFields<std::endian::little>(layout, content), layout.global, timeOffset);
        }
    }

    // The time of a compressed timestamp header's offset (NoTime for NoTimeOffset), which
    // becomes the last time.
    std::int64_t compressedTime(int timeOffset)
    {
        std::int64_t time = NoTime;
        if (timeOffset != NoTimeOffset && m_lastTime != NoTime) {
            // The offset is the low five bits of the time, which rolls over every 32 s.
            time = (m_lastTime & ~std::int64_t{0x1F}) + timeOffset;
            if (timeOffset < (m_lastTime & 0x1F)) {
                time += 0x20;
            }
            m_lastTime = time;
        }
        return time;
    }

    // A record of a profile layout: take and takeRecord in one, each field read by its
    // type, with the same results.
    template<std::endian Order>
    [[gnu::always_inline]] void takeProfileRecord(const Layout &layout, Bytes content,
                                                  int timeOffset)
    {
        const auto field = [&layout, content]<class Value>(Wanted which, Value) {
            return ProfileValue<Value, Order>(layout, content, which);
        };
        std::int64_t time = compressedTime(timeOffset);
        if (const std::uint32_t stamp = field(Wanted::Timestamp, std::uint32_t{});
            stamp != InvalidValue<std::uint32_t>) {
            time = stamp;
            m_lastTime = time;
        }
        const std::int32_t latitude = field(Wanted::Latitude, std::int32_t{});
        const std::int32_t longitude = field(Wanted::Longitude, std::int32_t{});
        if (latitude < -QuarterTurn || latitude > QuarterTurn ||
            longitude == InvalidValue<std::int32_t>) {
            return; // no position (the invalid latitude is beyond 90 degrees too)
        }
        TrackSample sample;
        sample.x = static_cast<float>(static_cast<double>(longitude) * DegreesPerSemicircle);
        sample.y = static_cast<float>(static_cast<double>(latitude) * DegreesPerSemicircle);
        if (time != NoTime) {
            sample.time = unixTime(time);
        }
        const std::uint32_t altitude = field(Wanted::EnhancedAltitude, std::uint32_t{});
        sample.set(PointValue::Elevation, altitude != InvalidValue<std::uint32_t>
                                              ? Altitude(altitude)
                                              : Altitude(field(Wanted::Altitude, std::uint16_t{})));
        const std::uint32_t speed = field(Wanted::EnhancedSpeed, std::uint32_t{});
        sample.set(PointValue::Speed, speed != InvalidValue<std::uint32_t>
                                          ? Speed(speed)
                                          : Speed(field(Wanted::Speed, std::uint16_t{})));
        sample.set(PointValue::HeartRate, Measured(field(Wanted::HeartRate, std::uint8_t{})));
        sample.set(PointValue::Cadence, Measured(field(Wanted::Cadence, std::uint8_t{})));
        sample.set(PointValue::Power, Measured(field(Wanted::Power, std::uint16_t{})));
        sample.set(PointValue::Temperature, Measured(field(Wanted::Temperature, std::int8_t{})));
        m_builder.add(sample);
    }

    template<class Fields> void take(const Fields &message, std::uint16_t global, int timeOffset)
    {
        std::int64_t time = compressedTime(timeOffset);
        const double stamp = message[Wanted::Timestamp];
        if (stamp >= 0 && stamp < double(UINT32_MAX)) {
            time = static_cast<std::int64_t>(stamp);
            m_lastTime = time;
        }
        switch (global) {
        case RecordMessage:
            takeRecord(message, time);
            break;
        case LapMessage:
        case SessionMessage:
            m_builder.startSegment();
            break;
        case CorrelationMessage:
            if (const double system = message[Wanted::SystemTime];
                time != NoTime && system >= 0 && system < double(UINT32_MAX) && !m_offset) {
                m_offset = time - static_cast<std::int64_t>(system);
            }
            break;
        default:
            break;
        }
    }

    template<class Fields> void takeRecord(const Fields &message, std::int64_t time)
    {
        const double latitude = message[Wanted::Latitude] * DegreesPerSemicircle;
        const double longitude = message[Wanted::Longitude] * DegreesPerSemicircle;
        if (!(std::abs(latitude) <= 90.0 && std::abs(longitude) <= 180.0)) {
            return; // no position (NaN fails too)
        }
        TrackSample sample;
        sample.x = static_cast<float>(longitude);
        sample.y = static_cast<float>(latitude);
        if (time != NoTime) {
            sample.time = unixTime(time);
        }
        double altitude = message[Wanted::EnhancedAltitude];
        if (std::isnan(altitude)) {
            altitude = message[Wanted::Altitude];
        }
        double speed = message[Wanted::EnhancedSpeed];
        if (std::isnan(speed)) {
            speed = message[Wanted::Speed];
        }
        sample.set(PointValue::Elevation, Single(altitude / 5.0 - 500.0));
        sample.set(PointValue::Speed, Single(speed / 1000.0));
        sample.set(PointValue::HeartRate, Single(message[Wanted::HeartRate]));
        sample.set(PointValue::Cadence, Single(message[Wanted::Cadence]));
        sample.set(PointValue::Power, Single(message[Wanted::Power]));
        sample.set(PointValue::Temperature, Single(message[Wanted::Temperature]));
        m_builder.add(sample);
    }

    // Seconds since 1970 of a FIT time, or since power-on where it cannot be dated.
    std::optional<std::int64_t> unixTime(std::int64_t time)
    {
        if (time >= FirstDateTime) {
            m_sawDateTimes = true;
            return FitEpoch + time;
        }
        if (m_offset) {
            return FitEpoch + *m_offset + time;
        }
        if (m_dating.dropUndated) {
            return std::nullopt;
        }
        m_tookUndatedTime = m_tookUndatedTime || !m_dating.undated;
        return time;
    }

    ByteWindow m_bytes;
    TrackBuilder &m_builder;
    const Dating &m_dating;
    std::array<Layout, LocalTypes> m_layouts{};
    std::int64_t m_lastTime = NoTime; // the last full timestamp, for compressed ones
    std::optional<std::int64_t> m_offset;
    bool m_sawDateTimes = false;
    bool m_tookUndatedTime = false;
    std::optional<TrackReadResult> m_checkFault;
};

} // namespace

TrackReadResult ReadFit(ByteSource &source, TrackData &store)
{
    // A read that meets power-on times before it knows how to date them reads again knowing it;
    // what it found out holds for the read that thins the track too.
    Dating dating;
    return ReadThinningToFit(
        source, store, TrackFormat::Fit, [&dating](ByteSource &bytes, TrackBuilder &builder) {
            if (dating.undated) {
                builder.setUndated();
            }
            FitScan scan(bytes, builder, dating);
            TrackReadResult result = scan.run();
            if (!scan.tookUndatedTime()) {
                return result;
            }
            if (scan.offset()) {
                dating.offset = scan.offset();
            } else if (scan.sawDateTimes()) {
                dating.dropUndated = true;
            } else {
                dating.undated = true;
                builder.setUndated();
                return result;
            }
            builder.restart();
            if (!bytes.rewind()) {
                return StoppedReading("the file cannot be read a second time to date its times");
            }
            FitScan again(bytes, builder, dating);
            return again.run();
        });
}

} // namespace pelmora
