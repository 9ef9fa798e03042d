// The controls both windows put around a TimeChart: the value range (Range
// "Auto", "±10 V", "0–10 V", "Typed", with From and to), a reset button,
// the legend that shows and hides channels, the cursor readout, the
// statistics line and table, and the divider between the chart and the
// table. A window adds its own controls to the bar and its own rows above
// the chart. Window thread.
#pragma once

#include "chart/TimeChart.h"

#include <QObject>

#include <array>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace chart {

class ChartControls : public QObject {
    Q_OBJECT
public:
    // `chart` goes into the layout; `copied` names the table's rows Ctrl+C
    // copies when none is selected.
    ChartControls(TimeChart* chart, const QString& resetText,
                  std::function<std::array<bool, ChannelCount>()> copied, QObject* parent);

    // The range chosen with the controls (what a reset goes back to).
    ValueRange ChosenRange() const { return chosenRange_; }
    double ChosenLow() const { return chosenLow_; }
    double ChosenHigh() const { return chosenHigh_; }
    // Chooses a range as the controls would (remembered choices), and
    // applies it.
    void Choose(ValueRange range, double low, double high);
    // The chart and the boxes back to the range chosen.
    void ApplyChosenRange();
    // The boxes show values the mouse zoomed to ("Typed"), still choosing
    // what they chose.
    void ShowValues(double low, double high);
    // Hides or shows a channel, as its legend's box does.
    void SetChannelShown(int channel, bool shown);
    bool ChannelShown(int channel) const;

    TimeChart* const chart;
    QHBoxLayout* bar;            // Range, From, to and the reset button
    QComboBox* rangeBox;
    QDoubleSpinBox* lowBox;
    QDoubleSpinBox* highBox;
    QPushButton* resetButton;
    QListWidget* legend;
    QLabel* cursorReadout;
    QLabel* statisticsScope;
    QTableWidget* table;
    QVBoxLayout* chartColumn;    // the chart with its legend, then the readout
    QSplitter* splitter;         // the chart's column above, the statistics below

signals:
    // The user chose a range with the boxes.
    void RangeChosen();
    // The user showed or hid a channel in the legend.
    void ChannelShownChanged(int channel, bool shown);
    // The reset button, or the chart's own reset (a double click).
    void ResetRequested();

private:
    ValueRange chosenRange_ = ValueRange::Auto;
    double chosenLow_ = -10;
    double chosenHigh_ = 10;
};

}  // namespace chart
