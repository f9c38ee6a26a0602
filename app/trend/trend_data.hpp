// The samples behind a trend and what is made of them: the rolling window of the
// last minutes, the CSV table, and counts per second from two counter reads.
// Pure code; the trend widget draws what it holds.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace nb::trend {

struct Sample {
    QDateTime time;
    std::vector<double> values;  // one per channel
};

// The samples of the last `span_ms` before the newest one, oldest first.
class Window {
public:
    explicit Window(qint64 span_ms) : span_ms_(span_ms) {}

    // Appends a sample and drops those older than the span before it; returns how
    // many were dropped from the front.
    std::size_t add(Sample sample);
    void clear() { samples_.clear(); }
    const std::deque<Sample>& samples() const { return samples_; }
    qint64 spanMs() const { return span_ms_; }

private:
    qint64 span_ms_;
    std::deque<Sample> samples_;
};

// Local time with milliseconds, ISO 8601: "2026-12-17T05:12:03.123".
QString TimeText(const QDateTime& time);
// A value as a spreadsheet reads it: whole numbers without a fraction, others
// with up to 12 significant digits.
QString ValueText(double value);
// "time,<columns>" and one line per sample: its time and values, LF after each
// line; a column name with a comma, a quote or a line break is quoted.
QString Csv(const QStringList& columns, const std::deque<Sample>& samples);

// Counts per second between two reads of a 32-bit counter `elapsed_ms` apart.
// An up counter that went back was reset (or preset): no rate. A counter that
// counts both ways gives a negative rate when it went down. Both read through the
// wrap at 2^32. No rate when no time has passed.
enum class Counting { Up, UpDown };
std::optional<double> CountsPerSecond(std::uint32_t before, std::uint32_t now, qint64 elapsed_ms, Counting counting);

}  // namespace nb::trend
