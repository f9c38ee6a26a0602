// A live trend of a module's channels: a chart of the last five minutes of
// samples against the time of day, a box per channel that shows or hides its
// line, Pause (the chart then takes no samples until Resume) and Save CSV...
// (time and every channel's values, for a spreadsheet or a plotting tool).
// The window that reads the module feeds it one sample per accepted read.
#pragma once

#include "trend_data.hpp"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <vector>

class QChart;
class QChartView;
class QCheckBox;
class QDateTimeAxis;
class QHBoxLayout;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace nb {

class TrendView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kSpanMs = 5 * 60 * 1000;
    static constexpr qint64 kLeastSpanMs = 2000;  // the time axis spans at least this

    // How the value axis labels its values.
    enum class Labels { Hex, Decimal, Rate };

    explicit TrendView(QWidget* parent = nullptr);

    // Starts afresh with one line per channel, all shown: `boxes` are the texts
    // of their boxes, `columns` their names in the CSV header.
    void setChannels(const QStringList& boxes, const QStringList& columns);
    int channelCount() const { return static_cast<int>(series_.size()); }
    void setLabels(Labels labels);
    // The name the save box suggests.
    void setSuggestedFileName(const QString& name) { suggested_ = name; }

    // One value per channel; ignored while paused or when the count differs.
    void addSample(const QDateTime& time, std::vector<double> values);

    bool paused() const { return paused_; }
    const trend::Window& samples() const { return window_; }
    // The points of a channel's line: time in ms since the epoch, value.
    QList<QPointF> points(int channel) const;
    QString csv() const;
    // Writes csv() to `path`; on failure a message box says why and it returns false.
    bool saveCsv(const QString& path);

public slots:
    void on_cmdPause_clicked();
    void on_cmdSaveCsv_clicked();

private:
    void fitAxes();

    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QDateTimeAxis* time_axis_ = nullptr;
    QValueAxis* value_axis_ = nullptr;
    QHBoxLayout* boxes_ = nullptr;
    std::vector<QLineSeries*> series_;
    std::vector<QCheckBox*> chkTrend_;
    QPushButton* cmdPause = nullptr;
    QPushButton* cmdSaveCsv = nullptr;
    QStringList columns_;
    QString suggested_ = QStringLiteral("trend.csv");
    trend::Window window_{kSpanMs};
    bool paused_ = false;
};

}  // namespace nb
