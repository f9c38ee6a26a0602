/*
 * Builds the trend widget: a QChart with a time axis and a value axis, a row of per-channel check
 * boxes, and Pause and Save CSV buttons. setChannels creates one QLineSeries and one box per
 * channel and empties the sample window. addSample appends a point to every series and mirrors the
 * sample in a trend::Window. It removes from each series as many points as the window drops, so
 * series points and window samples stay in step. fitAxes rescales both axes after each change, and
 * csv and saveCsv export the window's samples.
 */
#include "trend_view.hpp"

#include "../shell/dialogs.hpp"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace nb {

namespace {

const QString kSaveTitle = QStringLiteral("Save CSV");

// A small square of the line's colour for its box.
QIcon swatch(const QColor& color) {
    // A 10 by 10 pixel square filled with the series colour, so each box matches its line.
    QPixmap pixmap(10, 10);
    pixmap.fill(color);
    return QIcon(pixmap);
}

}  // namespace

TrendView::TrendView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trend"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);

    chart_ = new QChart();
    chart_->legend()->hide();
    chart_->setMargins(QMargins(2, 2, 2, 2));
    time_axis_ = new QDateTimeAxis(chart_);
    time_axis_->setFormat(QStringLiteral("hh:mm:ss"));
    time_axis_->setTickCount(5);
    value_axis_ = new QValueAxis(chart_);
    value_axis_->setTickCount(5);
    chart_->addAxis(time_axis_, Qt::AlignBottom);
    chart_->addAxis(value_axis_, Qt::AlignLeft);
    view_ = new QChartView(chart_, this);  // owns the chart
    view_->setObjectName(QStringLiteral("chtTrend"));
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(440, 200);
    outer->addWidget(view_, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("Trend:"), this);
    label->setObjectName(QStringLiteral("lblTrend"));
    row->addWidget(label);
    boxes_ = new QHBoxLayout();
    boxes_->setSpacing(4);
    row->addLayout(boxes_);
    row->addStretch();
    outer->addLayout(row);
    auto* buttons = new QHBoxLayout();
    cmdPause = new QPushButton(QStringLiteral("&Pause"), this);
    cmdPause->setObjectName(QStringLiteral("cmdPause"));
    cmdSaveCsv = new QPushButton(QStringLiteral("Sa&ve CSV..."), this);
    cmdSaveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
    buttons->addStretch();
    buttons->addWidget(cmdPause);
    buttons->addWidget(cmdSaveCsv);
    outer->addLayout(buttons);

    setLabels(Labels::Decimal);
    connect(cmdPause, &QPushButton::clicked, this, &TrendView::on_cmdPause_clicked);
    connect(cmdSaveCsv, &QPushButton::clicked, this, &TrendView::on_cmdSaveCsv_clicked);
}

void TrendView::setChannels(const QStringList& boxes, const QStringList& columns) {
    chart_->removeAllSeries();  // deletes them
    series_.clear();
    // The old boxes are deleted along with the old series: each box's toggled lambda holds a
    // series pointer, so no box may outlive the series it was made for.
    for (QCheckBox* box : chkTrend_) delete box;
    chkTrend_.clear();
    // Samples from the previous channels would not match the new number of series.
    window_.clear();
    columns_ = columns;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        auto* series = new QLineSeries(chart_);
        // columns.value(i) gives an empty name when columns is shorter than boxes; the number of
        // lines follows boxes.
        series->setName(columns.value(i));
        series->setPointsVisible(true);  // a single sample shows too
        series->setMarkerSize(4);
        chart_->addSeries(series);
        series->attachAxis(time_axis_);
        series->attachAxis(value_axis_);
        series_.push_back(series);

        auto* box = new QCheckBox(boxes[i], this);
        box->setObjectName(QStringLiteral("chkTrend_%1").arg(i));
        box->setChecked(true);
        box->setIcon(swatch(series->color()));
        box->setToolTip(QStringLiteral("Show or hide the line of %1").arg(columns.value(i)));
        box->setMinimumSize(box->sizeHint());  // never squeezed below its text and swatch
        // Hiding a line refits the value axis to the lines still shown.
        connect(box, &QCheckBox::toggled, this, [this, series](bool on) {
            series->setVisible(on);
            fitAxes();
        });
        chkTrend_.push_back(box);
        boxes_->addWidget(box);
    }
    fitAxes();
}

void TrendView::setLabels(Labels labels) {
    switch (labels) {
        case Labels::Hex: value_axis_->setLabelFormat(QStringLiteral("%X")); break;
        case Labels::Decimal: value_axis_->setLabelFormat(QStringLiteral("%d")); break;
        case Labels::Rate: value_axis_->setLabelFormat(QStringLiteral("%.1f/s")); break;
    }
}

void TrendView::addSample(const QDateTime& time, std::vector<double> values) {
    // A paused view discards samples entirely, so they are missing from both the chart and the CSV
    // after Resume.
    if (paused_ || values.size() != series_.size()) return;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // x is the time in ms since the epoch as a qreal, which is the unit QDateTimeAxis reads.
        series_[i]->append(static_cast<qreal>(time.toMSecsSinceEpoch()), values[i]);
    }
    const std::size_t dropped = window_.add({time, std::move(values)});
    // Each sample put one point into every series, so removing the same count from the front of
    // each keeps series and window aligned. For example, two dropped samples remove points 0 and 1
    // of every line.
    if (dropped > 0) {
        for (QLineSeries* series : series_) series->removePoints(0, static_cast<int>(dropped));
    }
    fitAxes();
}

// Time from the oldest sample to the newest, at least kLeastSpanMs; values from the lowest to the highest of the
// shown lines, with a little room above and below, not below 0 when no value is.
void TrendView::fitAxes() {
    const std::deque<trend::Sample>& samples = window_.samples();
    // With no samples, the time axis spans kLeastSpanMs from now and the values run 0 to 1, so an
    // empty chart still has axes.
    if (samples.empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        time_axis_->setRange(now, now.addMSecs(kLeastSpanMs));
        value_axis_->setRange(0, 1);
        return;
    }
    const QDateTime first = samples.front().time;
    QDateTime last = samples.back().time;
    // A short run is widened: two samples 500 ms apart still get a 2000 ms axis that starts at the
    // first sample.
    if (first.msecsTo(last) < kLeastSpanMs) last = first.addMSecs(kLeastSpanMs);
    // Tenths of seconds while the ticks lie closer than seconds.
    time_axis_->setFormat(first.msecsTo(last) < 20000 ? QStringLiteral("hh:mm:ss.z") : QStringLiteral("hh:mm:ss"));
    time_axis_->setRange(first, last);

    double low = 0, high = 0;
    bool any = false;
    for (const trend::Sample& sample : samples) {
        for (std::size_t i = 0; i < sample.values.size(); ++i) {
            // sample.values has one entry per series, because addSample only takes matching counts
            // and setChannels clears the window.
            if (!series_[i]->isVisible()) continue;
            const double v = sample.values[i];
            // The first shown value seeds both low and high. With no line shown, both stay 0 and
            // the range becomes 0 to 1.
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
        }
    }
    // The room is at least 1. Values 100 to 300 give room 10 and a range of 90 to 310. A constant
    // 0.5 gives room 1, a bottom clamped to 0 and a top of ceil(1.5) = 2. Values -3 to 2 give room
    // 1 and a range of -4 to 3.
    const double room = std::max((high - low) * 0.05, 1.0);
    const double bottom = low >= 0 ? std::max(0.0, low - room) : low - room;
    value_axis_->setRange(std::floor(bottom), std::ceil(high + room));
}

QList<QPointF> TrendView::points(int channel) const {
    if (channel < 0 || channel >= channelCount()) return {};
    return series_[static_cast<std::size_t>(channel)]->points();
}

QString TrendView::csv() const { return trend::Csv(columns_, window_.samples()); }

bool TrendView::saveCsv(const QString& path) {
    QFile file(path);
    const QByteArray bytes = csv().toUtf8();
    // Fails on open, on a short write or on flush; the message names the path and QFile's error
    // text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        Dialogs().message(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()), kSaveTitle);
        return false;
    }
    return true;
}

void TrendView::on_cmdPause_clicked() {
    // Only flips the flag and the caption; points already drawn stay on the chart.
    paused_ = !paused_;
    cmdPause->setText(paused_ ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
}

void TrendView::on_cmdSaveCsv_clicked() {
    const std::optional<QString> path = Dialogs().saveFileName(kSaveTitle, suggested_);
    // A cancelled box (no value) or an empty name writes nothing.
    if (path && !path->isEmpty()) saveCsv(*path);
}

}  // namespace nb
