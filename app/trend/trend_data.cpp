#include "trend_data.hpp"

#include <cmath>

namespace nb::trend {

std::size_t Window::add(Sample sample) {
    const QDateTime oldest = sample.time.addMSecs(-span_ms_);
    samples_.push_back(std::move(sample));
    std::size_t dropped = 0;
    while (samples_.front().time < oldest) {
        samples_.pop_front();
        ++dropped;
    }
    return dropped;
}

QString TimeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

QString ValueText(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<qint64>(value));
    }
    return QString::number(value, 'g', 12);
}

QString Csv(const QStringList& columns, const std::deque<Sample>& samples) {
    QString text = QStringLiteral("time");
    for (const QString& column : columns) text += u',' + column;
    text += u'\n';
    for (const Sample& sample : samples) {
        text += TimeText(sample.time);
        for (const double value : sample.values) text += u',' + ValueText(value);
        text += u'\n';
    }
    return text;
}

std::optional<double> CountsPerSecond(std::uint32_t before, std::uint32_t now, qint64 elapsed_ms, Counting counting) {
    if (elapsed_ms <= 0) return std::nullopt;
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
