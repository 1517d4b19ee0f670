#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace pelmora {

// The pixels a solid round pen of a given radius covers along the segment a-b: those whose
// centres lie within radius of it, so lines have round ends and joins and no antialiasing.
// Rows and spans are cut to a width x height image; fillRow(row, first, last) is called for
// each row with pixels first..last, and the result says whether it was called at all.
template<class FillRow>
bool FillCapsule(double ax, double ay, double bx, double by, double radius, int width, int height,
                 FillRow &&fillRow)
{
    // Keeps pixels on the rim inside despite rounding.
    constexpr double Slack = 1e-9;
    const double dx = bx - ax, dy = by - ay;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double ux = length > 0 ? dx / length : 0, uy = length > 0 ? dy / length : 0;

    const double top = std::max(std::ceil(std::min(ay, by) - radius), 0.0);
    const double bottom = std::min(std::floor(std::max(ay, by) + radius), height - 1.0);
    const double left = std::min(ax, bx) - radius, right = std::max(ax, bx) + radius;
    if (top > bottom || right < 0 || left > width - 1) {
        return false;
    }
    const auto addDisc = [radius](int row, double cx, double cy, double &lo, double &hi) {
        const double across = row - cy;
        const double h2 = radius * radius - across * across;
        if (h2 >= 0) {
            const double h = std::sqrt(h2);
            lo = std::min(lo, cx - h);
            hi = std::max(hi, cx + h);
        }
    };
    // Narrows [from, to] to the x offsets where slope * x + offset lies in [min, max].
    const auto limit = [](double slope, double offset, double min, double max, double &from,
                          double &to) {
        if (slope == 0) {
            return offset >= min - Slack && offset <= max + Slack;
        }
        double a = (min - offset) / slope, b = (max - offset) / slope;
        if (a > b) {
            std::swap(a, b);
        }
        from = std::max(from, a);
        to = std::min(to, b);
        return from <= to + Slack;
    };
    // The band between the ends: |cross(p - a, u)| <= r and 0 <= dot(p - a, u) <= length.
    const auto addBand = [&](int row, double &lo, double &hi) {
        if (length == 0) {
            return;
        }
        const double down = row - ay;
        double from = -std::numeric_limits<double>::infinity(), to = -from;
        if (!limit(uy, -down * ux, -radius, radius, from, to) ||
            !limit(ux, down * uy, 0, length, from, to)) {
            return;
        }
        lo = std::min(lo, ax + from);
        hi = std::max(hi, ax + to);
    };

    bool filled = false;
    for (int row = int(top); row <= int(bottom); ++row) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        addDisc(row, ax, ay, lo, hi);
        addDisc(row, bx, by, lo, hi);
        addBand(row, lo, hi);
        const double first = std::max(std::ceil(lo - Slack), 0.0);
        const double last = std::min(std::floor(hi + Slack), width - 1.0);
        if (first <= last) {
            fillRow(row, int(first), int(last));
            filled = true;
        }
    }
    return filled;
}

// FillCapsule's spans for every segment of one pen whose ends lie at most Reach pixels apart
// on each axis, worked out once: between whole-pixel ends they depend only on the offset from
// a to b. Segments of a full track at the usual scales are this short, and a lookup costs far
// less than the square roots and divisions of the general path.
class PenSpanTable
{
public:
    static constexpr int Reach = 24;

    // Each offset's spans are worked out the first time a segment of that offset is drawn: a
    // track uses a small part of them, and start-up need not wait for the rest.
    explicit PenSpanTable(double radius)
        : m_radius(radius), m_reach(static_cast<int>(std::ceil(radius))),
          m_rowsPerEntry(2 * Reach + 2 * m_reach + 1),
          // Left unset, so that only the pages of the offsets used are ever touched.
          m_spans(std::make_unique_for_overwrite<Span[]>(Entries *
                                                         static_cast<std::size_t>(m_rowsPerEntry)))
    {
    }

    [[nodiscard]] static constexpr bool Covers(std::int64_t dx, std::int64_t dy)
    {
        return dx >= -Reach && dx <= Reach && dy >= -Reach && dy <= Reach;
    }

    // FillCapsule(ax, ay, ax + dx, ay + dy, radius, ...) for Covers(dx, dy).
    template<class FillRow>
    bool fill(int ax, int ay, int dx, int dy, int width, int height, FillRow &&fillRow)
    {
        Entry &entry = m_entries[index(dx, dy)];
        if (!entry.known) {
            workOut(entry, dx, dy);
        }
        const int top = ay + entry.rowOffset;
        const Span *spans = m_spans.get() + std::ptrdiff_t{index(dx, dy)} * m_rowsPerEntry;
        const int left = std::min(ax, ax + dx) - m_reach, right = std::max(ax, ax + dx) + m_reach;
        if (top >= 0 && top + entry.rowCount <= height && left >= 0 && right < width) {
            // Wholly inside, as nearly every line is: nothing to cut.
            for (int i = 0; i < entry.rowCount; ++i) {
                if (spans[i].first <= spans[i].last) {
                    fillRow(top + i, ax + spans[i].first, ax + spans[i].last);
                }
            }
            return entry.rowCount > 0;
        }
        const int from = std::max(0, -top);
        const int to = std::min<int>(entry.rowCount, height - top);
        bool filled = false;
        for (int i = from; i < to; ++i) {
            const int first = std::max(ax + spans[i].first, 0);
            const int last = std::min(ax + spans[i].last, width - 1);
            if (first <= last) {
                fillRow(top + i, first, last);
                filled = true;
            }
        }
        return filled;
    }

private:
    struct Span
    {
        std::int16_t first, last; // from a's column; first > last for a row with nothing
    };
    struct Entry
    {
        std::int16_t rowOffset = 0; // the first row, from a's
        std::int16_t rowCount = 0;
        bool known = false;
    };
    static constexpr int Side = 2 * Reach + 1;
    static constexpr std::size_t Entries = std::size_t{Side} * Side;
    static constexpr int index(int dx, int dy) { return (dy + Reach) * Side + dx + Reach; }

    // By FillCapsule itself, around a point far enough inside a large image that nothing is
    // cut.
    void workOut(Entry &entry, int dx, int dy)
    {
        const int margin = Reach + m_reach + 1;
        const int size = 2 * margin + 1;
        Span *spans = m_spans.get() + std::ptrdiff_t{index(dx, dy)} * m_rowsPerEntry;
        int firstRow = 0, count = 0;
        FillCapsule(margin, margin, margin + dx, margin + dy, m_radius, size, size,
                    [&](int row, int first, int last) {
                        if (count == 0) {
                            firstRow = row;
                        }
                        for (; firstRow + count < row; ++count) {
                            spans[count] = {1, 0}; // a row with nothing
                        }
                        spans[count++] = {static_cast<std::int16_t>(first - margin),
                                          static_cast<std::int16_t>(last - margin)};
                    });
        entry.rowOffset = static_cast<std::int16_t>(count > 0 ? firstRow - margin : 0);
        entry.rowCount = static_cast<std::int16_t>(count);
        entry.known = true;
    }

    double m_radius;
    int m_reach; // no span reaches farther from the segment's box than this
    int m_rowsPerEntry;
    std::array<Entry, Entries> m_entries{};
    std::unique_ptr<Span[]> m_spans;
};

} // namespace pelmora
