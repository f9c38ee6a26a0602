/*
 * Keeps the trend's rolling sample window and turns samples into text and rates. add trims the
 * deque from the front, Csv builds each line from TimeText and ValueText, and CountsPerSecond
 * reads the 32-bit difference of two counter reads.
 */
#include "trend_data.hpp"

#include "../shell/text_format.hpp"

#include <cmath>

namespace nb::trend {

std::size_t Window::add(Sample sample) {
    const QDateTime oldest = sample.time.addMSecs(-span_ms_);
    samples_.push_back(std::move(sample));
    std::size_t dropped = 0;
    // The test is a strict <. With a 300000 ms span and a new sample at 12:05:00.000, a sample at
    // 12:00:00.000 stays and one at 11:59:59.999 goes. For a non-negative span the new sample
    // itself is never dropped, so the loop never empties the deque.
    while (samples_.front().time < oldest) {
        samples_.pop_front();
        ++dropped;
    }
    return dropped;
}

QString TimeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

QString ValueText(double value) {
    // The 1e15 bound keeps the cast to qint64 exact. 42.0 gives "42"; 0.1 and 1e15 take the 'g'
    // form.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<qint64>(value));
    }
    return QString::number(value, 'g', 12);
}

QString Csv(const QStringList& columns, const std::deque<Sample>& samples) {
    QString text = textfmt::CsvLine(QStringList{QStringLiteral("time")} + columns) + u'\n';
    for (const Sample& sample : samples) {
        QStringList fields{TimeText(sample.time)};
        for (const double value : sample.values) fields << ValueText(value);
        text += textfmt::CsvLine(fields) + u'\n';
    }
    return text;
}

std::optional<double> CountsPerSecond(std::uint32_t before, std::uint32_t now, qint64 elapsed_ms, Counting counting) {
    if (elapsed_ms <= 0) return std::nullopt;
    // Example: before 0xFFFFFFF0 and now 0x10 give 32, which over 500 ms is 64/s. For UpDown,
    // before 10 and now 5 give -5 as int32, which is -10/s.
    const std::uint32_t forward = now - before;  // modulo 2^32
    double counts = 0;
    if (counting == Counting::Up) {
        if (forward >= 0x80000000U) return std::nullopt;  // went back: reset or preset
        counts = forward;
    } else {
        counts = static_cast<std::int32_t>(forward);
    }
    return counts * 1000.0 / static_cast<double>(elapsed_ms);
}

}  // namespace nb::trend
