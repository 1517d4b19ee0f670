#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A small FIT encoder for tests and benchmarks: definitions in either byte order, developer
// fields, normal and compressed timestamp headers, file headers of 12 or 14 bytes and check
// sums, so that each test can build exactly the bytes it is about.
namespace pelmora::fit {

// Base types as a field definition names them.
inline constexpr std::uint8_t Enum = 0x00;
inline constexpr std::uint8_t Sint8 = 0x01;
inline constexpr std::uint8_t Uint8 = 0x02;
inline constexpr std::uint8_t Sint16 = 0x83;
inline constexpr std::uint8_t Uint16 = 0x84;
inline constexpr std::uint8_t Sint32 = 0x85;
inline constexpr std::uint8_t Uint32 = 0x86;
inline constexpr std::uint8_t String = 0x07;
inline constexpr std::uint8_t Float32 = 0x88;
inline constexpr std::uint8_t Float64 = 0x89;
inline constexpr std::uint8_t Uint8z = 0x0A;
inline constexpr std::uint8_t Uint16z = 0x8B;
inline constexpr std::uint8_t Uint32z = 0x8C;
inline constexpr std::uint8_t Byte = 0x0D;
inline constexpr std::uint8_t Sint64 = 0x8E;
inline constexpr std::uint8_t Uint64 = 0x8F;

// Global message numbers.
inline constexpr std::uint16_t FileId = 0;
inline constexpr std::uint16_t Session = 18;
inline constexpr std::uint16_t Lap = 19;
inline constexpr std::uint16_t Record = 20;
inline constexpr std::uint16_t Event = 21;
inline constexpr std::uint16_t TimestampCorrelation = 162;
inline constexpr std::uint16_t FieldDescription = 206;
inline constexpr std::uint16_t DeveloperDataId = 207;

// Seconds from 1970 to FIT's first second, 1989-12-31T00:00:00Z.
inline constexpr std::int64_t Epoch = 631065600;

enum class ByteOrder : std::uint8_t
{
    Little,
    Big
};

struct Field
{
    std::uint8_t number;
    std::uint8_t size;
    std::uint8_t baseType;
};

struct DeveloperField
{
    std::uint8_t number;
    std::uint8_t size;
    std::uint8_t developerIndex;
};

// A latitude or longitude in semicircles, as a field value.
inline std::uint64_t Semicircles(double degrees)
{
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(std::llround(degrees * (2147483648.0 / 180.0))));
}

// A signed field value as the writer takes it: the low bytes are written.
inline std::uint64_t Signed(std::int64_t value)
{
    return static_cast<std::uint64_t>(value);
}

// FIT's check sum, bit by bit: CRC-16, polynomial 0x8005 reflected, starting at 0.
inline std::uint16_t CheckSum(std::string_view bytes, std::uint16_t crc = 0)
{
    for (const char c : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ static_cast<unsigned char>(c));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 1u) != 0 ? (crc >> 1) ^ 0xA001u : crc >> 1);
        }
    }
    return crc;
}

inline void Append(std::string &out, std::uint64_t value, std::size_t size, ByteOrder order)
{
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t shift = 8 * (order == ByteOrder::Little ? i : size - 1 - i);
        out += static_cast<char>(shift < 64 ? value >> shift & 0xFFu : 0u);
    }
}

// The records of one FIT file, and the file around them.
class Writer
{
public:
    // A definition message for local type local (0 to 15).
    Writer &define(int local, std::uint16_t global, std::vector<Field> fields,
                   ByteOrder order = ByteOrder::Little, std::vector<DeveloperField> developer = {})
    {
        const bool hasDeveloper = !developer.empty();
        m_records += static_cast<char>(0x40 | (hasDeveloper ? 0x20 : 0) | (local & 0x0F));
        m_records += '\0'; // reserved
        m_records += static_cast<char>(order == ByteOrder::Big ? 1 : 0);
        Append(m_records, global, 2, order);
        m_records += static_cast<char>(fields.size());
        for (const Field &field : fields) {
            m_records += static_cast<char>(field.number);
            m_records += static_cast<char>(field.size);
            m_records += static_cast<char>(field.baseType);
        }
        if (hasDeveloper) {
            m_records += static_cast<char>(developer.size());
            for (const DeveloperField &field : developer) {
                m_records += static_cast<char>(field.number);
                m_records += static_cast<char>(field.size);
                m_records += static_cast<char>(field.developerIndex);
            }
        }
        m_definitions[static_cast<std::size_t>(local & 0x0F)] = {order, std::move(fields),
                                                                 std::move(developer)};
        return *this;
    }

    // A data message of local type local: one value per field, in the field's size and the
    // definition's byte order, then the developer fields' bytes as given.
    Writer &data(int local, const std::vector<std::uint64_t> &values,
                 std::string_view developerBytes = {})
    {
        m_records += static_cast<char>(local & 0x0F);
        content(local, values, developerBytes);
        return *this;
    }

    // The same with a compressed timestamp header: local type 0 to 3, the time's low five bits.
    Writer &compressed(int local, int timeOffset, const std::vector<std::uint64_t> &values,
                       std::string_view developerBytes = {})
    {
        m_records += static_cast<char>(0x80 | (local & 0x03) << 5 | (timeOffset & 0x1F));
        content(local, values, developerBytes);
        return *this;
    }

    // Bytes as they are, for what no writer would write.
    Writer &raw(std::string_view bytes)
    {
        m_records += bytes;
        return *this;
    }

    [[nodiscard]] const std::string &records() const { return m_records; }

    // The whole file: its header (of 12 or 14 bytes, the latter with or without a header
    // check sum), the records and the file's check sum.
    [[nodiscard]] std::string file(std::size_t headerSize = 14, bool headerCheck = true) const
    {
        std::string out;
        out += static_cast<char>(headerSize);
        out += '\x20';                                       // protocol 2.0
        Append(out, 2132, 2, ByteOrder::Little);             // profile 21.32
        Append(out, m_records.size(), 4, ByteOrder::Little); // data size
        out += ".FIT";
        if (headerSize == 14) {
            Append(out, headerCheck ? CheckSum(out) : 0, 2, ByteOrder::Little);
        }
        out += m_records;
        Append(out, CheckSum(out), 2, ByteOrder::Little);
        return out;
    }

private:
    struct Definition
    {
        ByteOrder order = ByteOrder::Little;
        std::vector<Field> fields;
        std::vector<DeveloperField> developer;
    };

    void content(int local, const std::vector<std::uint64_t> &values,
                 std::string_view developerBytes)
    {
        const Definition &definition = m_definitions[static_cast<std::size_t>(local & 0x0F)];
        if (values.size() != definition.fields.size()) {
            throw std::logic_error("a data message needs one value per field");
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            Append(m_records, values[i], definition.fields[i].size, definition.order);
        }
        m_records += developerBytes;
    }

    std::string m_records;
    std::array<Definition, 16> m_definitions{};
};

} // namespace pelmora::fit
