// The review window offscreen over a made-up recording: both streams drawn
// with the gap's band where the gap is and no trace across it, zoom and pan
// (chart and overview strip) moving the span shown, the statistics equal to
// the recording's own, the overview built on a worker, and a file still
// written followed at its end.
#include "FakeRecording.h"

#include "channels/ChannelFeed.h"
#include "channels/ChannelsWindow.h"
#include "chart/Palette.h"
#include "chart/StatisticsTable.h"
#include "review/OverviewStrip.h"
#include "review/ReviewWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace review_window_test;
using chart::Cursor;
using review::ReviewWindow;

// A review window over a made-up file, with what the last one remembered.
std::unique_ptr<ReviewWindow> OpenFake(const std::shared_ptr<FakeFile>& file)
{
    auto opener = [file](std::string&) -> std::unique_ptr<review::RecordingView> {
        return std::make_unique<FakeRecording>(file);
    };
    std::string ignored;
    return std::make_unique<ReviewWindow>(opener(ignored), opener, "fake.h5");
}

// Forgets what the review window remembers, so that a test starts from its
// defaults.
void ForgetReviewSettings() { QSettings("Korvane", "Korvane").remove("review"); }

struct Opened {
    std::shared_ptr<FakeFile> file = std::make_shared<FakeFile>();
    std::unique_ptr<ReviewWindow> window;

    explicit Opened(bool overview = true, bool stillWritten = false, double rateScale = 1)
    {
        file->rateScale = rateScale;
        file->overviewBuilt = overview;
        file->stillWritten = stillWritten;
        ForgetReviewSettings();
        window = OpenFake(file);
        // Larger than the offscreen screen (800 x 800): resized once shown,
        // as a window the user makes larger, after its first show placed it.
        window->show();
        window->resize(1200, 800);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    review::RecordingChart* Chart() const { return window->Chart(); }
};

bool Near(QRgb pixel, const QColor& colour, int tolerance = 12)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Rows of column x of the chart's picture in the colour.
int RowsOf(const QImage& image, const QRect& plot, int x, const QColor& colour, int tolerance = 12)
{
    int rows = 0;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y)
        rows += Near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    return rows;
}

TEST(ReviewWindowTest, BothStreamsAreDrawnWithTheGapsBandAndNoTraceAcrossIt)
{
    Opened opened;
    review::RecordingChart* chart = opened.Chart();
    EXPECT_EQ(opened.window->windowTitle(), "Korvane: fake.h5");
    EXPECT_NE(opened.window->findChild<QTableWidget*>("ChannelStats"), nullptr);
    EXPECT_DOUBLE_EQ(chart->LeftSeconds(), 0);
    EXPECT_DOUBLE_EQ(chart->RightSeconds(), 10);
    const QImage image = chart->grab().toImage();
    const QRect plot = chart->PlotRect();
    // Every channel in each stream (a flat level draws a few rows a column).
    for (double seconds : {2.0, 7.5})
        for (int c = 0; c < chart::ChannelCount; ++c)
            EXPECT_GT(RowsOf(image, plot, int(chart->XOfTime(seconds)), chart::ChannelColor(c)), 0)
                << "channel " << c << " at " << seconds << " s";
    // The band fills the gap's columns, and no trace crosses them.
    for (double seconds : {4.2, 4.5, 4.8}) {
        const int x = int(chart->XOfTime(seconds));
        EXPECT_GT(RowsOf(image, plot, x, review::RecordingChart::GapShade, 2), plot.height() * 3 / 4) << seconds;
        for (int c = 0; c < chart::ChannelCount; ++c)
            EXPECT_EQ(RowsOf(image, plot, x, chart::ChannelColor(c)), 0) << "channel " << c << " at " << seconds;
    }
    EXPECT_EQ(RowsOf(image, plot, int(chart->XOfTime(3)), review::RecordingChart::GapShade, 2), 0);

    // The band's label says why.
    const struct {
        review::Gap gap;
        const char* label;
    } cases[] = {{{4, 5, 3}, "3 blocks lost"}, {{1, 2, 1}, "1 block lost"}, {{2, 4.1, 0}, "pause 2.1 s"},
                 {{0, 0.25, 0}, "pause 0.25 s"}, {{0, 3600, 0}, "pause 3600 s"}};
    for (const auto& c : cases)
        EXPECT_EQ(review::RecordingChart::GapLabel(c.gap), c.label);
}

TEST(ReviewWindowTest, ZoomPanAndTheOverviewMoveTheSpanShown)
{
    Opened opened;
    review::RecordingChart* chart = opened.Chart();
    const QRectF plot(chart->PlotRect());
    const QPointF at(std::round(chart->XOfTime(2.5)), std::round(plot.center().y()));
    const double anchor = chart->TimeOfX(at.x());
    QWheelEvent wheel(at, chart->mapToGlobal(at), QPoint(), QPoint(0, 3 * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    EXPECT_NEAR(chart->SpanSeconds(), 10 * 0.512, 1e-9);
    EXPECT_NEAR(chart->TimeOfX(at.x()), anchor, 1e-9);  // about the pointer

    const double left = chart->LeftSeconds();
    const auto drag = [chart](QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(chart, Qt::LeftButton, modifiers, from.toPoint());
        QMouseEvent move(QEvent::MouseMove, to, chart->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(chart, &move);
        QTest::mouseRelease(chart, Qt::LeftButton, modifiers, to.toPoint());
    };
    drag(at, at + QPointF(100, 0));
    EXPECT_NEAR(chart->LeftSeconds(), left - 100 / plot.width() * chart->SpanSeconds(), 1e-9);

    // Shift-drag: the rectangle's times.
    const QPointF from(chart->XOfTime(1), plot.top() + 20);
    const QPointF to(chart->XOfTime(2), plot.bottom() - 20);
    const double t0 = chart->TimeOfX(from.x());
    const double t1 = chart->TimeOfX(to.x());
    drag(from, to, Qt::ShiftModifier);
    EXPECT_NEAR(chart->LeftSeconds(), t0, 0.02);
    EXPECT_NEAR(chart->RightSeconds(), t1, 0.02);

    // The overview strip: a click centres the view there, its span kept.
    review::OverviewStrip* strip = opened.window->Overview();
    const double span = chart->SpanSeconds();
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(int(strip->XOfTime(7)), strip->height() / 2));
    EXPECT_NEAR((chart->LeftSeconds() + chart->RightSeconds()) / 2, 7, 0.02);
    EXPECT_NEAR(chart->SpanSeconds(), span, 1e-9);

    // A double click: the whole recording again.
    QTest::mouseDClick(chart, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    EXPECT_DOUBLE_EQ(chart->LeftSeconds(), 0);
    EXPECT_DOUBLE_EQ(chart->RightSeconds(), 10);

    // The keys of the live chart: + zooms about the centre, Left pans, Home
    // shows the whole recording again.
    QTest::keyClick(chart, Qt::Key_Plus);
    EXPECT_NEAR(chart->LeftSeconds(), 1, 1e-9);
    EXPECT_NEAR(chart->RightSeconds(), 9, 1e-9);
    QTest::keyClick(chart, Qt::Key_Left);  // a tenth of the plot, in whole pixels
    EXPECT_NEAR(chart->LeftSeconds(), 0.2, 0.5 * 8 / plot.width() + 1e-9);
    QTest::keyClick(chart, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(chart->LeftSeconds(), 0);
    EXPECT_DOUBLE_EQ(chart->RightSeconds(), 10);
}

// A pan by whole pixels moves the picture and draws only the columns that
// changed; the result is what drawing it afresh gives, pixel for pixel.
TEST(ReviewWindowTest, APanScrollsThePictureToWhatAFreshDrawingShows)
{
    Opened opened;
    review::RecordingChart* chart = opened.Chart();
    chart->SetValueRange(chart::ValueRange::Bipolar10);
    chart->ShowTimes(0.2, 1.2);  // well before the gap at 4 s
    chart->grab();
    const uint64_t before = chart->ScrolledPaints();
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}) {
        QTest::keyClick(chart, key);
        const QImage scrolled = chart->grab().toImage();
        chart->RecordingChanged();  // read and drawn whole again
        const QImage fresh = chart->grab().toImage();
        EXPECT_EQ(scrolled, fresh);
    }
    EXPECT_EQ(chart->ScrolledPaints(), before + 4);
    // A drag by 37 pixels scrolls too.
    const QPointF from = chart->PlotRect().center();
    QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    QMouseEvent move(QEvent::MouseMove, from + QPointF(37, 0), chart->mapToGlobal(from + QPointF(37, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, (from + QPointF(37, 0)).toPoint());
    const QImage dragged = chart->grab().toImage();
    EXPECT_EQ(chart->ScrolledPaints(), before + 5);
    chart->RecordingChanged();
    EXPECT_EQ(dragged, chart->grab().toImage());
}

TEST(ReviewWindowTest, StatisticsAreTheRecordingsOverTheSpanOrBetweenTheCursors)
{
    Opened opened;
    ReviewWindow& window = *opened.window;
    auto* stats = window.findChild<QTableWidget*>("ChannelStats");
    const auto expectRow = [&](int channel, double from, double to) {
        const auto s = window.View().StatisticsOver(channel, from, to, UINT64_MAX);
        ASSERT_TRUE(s);
        const double values[] = {s->last, s->mean, s->min, s->max, s->peakToPeak, s->rms, s->deviation};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(stats->item(channel, 1 + k)->text(), QString::number(values[k], 'f', 5)) << channel << " " << k;
    };
    window.UpdateStatistics();
    EXPECT_EQ(window.ExportSpan(), std::pair(0.0, 10.0));
    expectRow(3, 0, 10);

    opened.Chart()->SetCursor(Cursor::B, 6.5);
    opened.Chart()->SetCursor(Cursor::A, 1.25);
    window.UpdateStatistics();
    EXPECT_EQ(window.ExportSpan(), std::pair(1.25, 6.5));
    for (int c : {0, 9, 15})
        expectRow(c, 1.25, 6.5);
    EXPECT_EQ(stats->item(9, chart::AtAColumn)->text(), QString::number(*window.View().ValueAt(9, 1.25), 'f', 5));
    EXPECT_EQ(stats->item(15, chart::RangeColumn)->text(), "varies");
    // Ctrl+C on the table copies the selected rows under the headers.
    stats->selectRow(9);
    stats->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(stats, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(copied.size(), 3);
    EXPECT_TRUE(copied[0].startsWith("Channel\t"));
    EXPECT_EQ(copied[1].section('\t', 1, 1), stats->item(9, 1)->text());

    // Too many words: min, max and peak-to-peak from the columns, the rest
    // blank, and the status line says why.
    opened.file->wordsPerSample = ReviewWindow::StatisticsWordLimit;
    window.UpdateStatistics();
    const auto exact = window.View().StatisticsOver(9, 1.25, 6.5, UINT64_MAX);
    EXPECT_EQ(stats->item(9, 1)->text(), "");
    EXPECT_EQ(stats->item(9, 3)->text(), QString::number(exact->min, 'f', 5));
    EXPECT_EQ(stats->item(9, 4)->text(), QString::number(exact->max, 'f', 5));
    auto* status = window.findChild<QLabel*>("ReviewStatus");
    EXPECT_TRUE(status->text().contains("more than 16777216 words"));
    // The view's notes, and a read that failed, with its reason.
    EXPECT_TRUE(status->text().contains("the second stream's rate estimated from arrival times"));
    opened.file->lastError = "cannot read /samples of fake.h5: damaged chunk";
    window.UpdateStatistics();
    EXPECT_TRUE(status->text().contains("Not all of the recording could be read (left blank): cannot read /samples of "
                                        "fake.h5: damaged chunk"))
        << status->text().toStdString();
}

TEST(ReviewWindowTest, WithoutAnOverviewOneIsBuiltOnAWorkerThenDrawn)
{
    Opened opened(false);
    auto* progress = opened.window->findChild<QProgressBar*>("OverviewProgress");
    EXPECT_TRUE(opened.window->BuildingOverview());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(opened.window->View().HasOverview());
    opened.Chart()->grab();  // drawn meanwhile, from samples
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.window->BuildingOverview(); }, 5000));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(opened.window->View().HasOverview());  // the view opened again, with the cache's
    EXPECT_DOUBLE_EQ(opened.Chart()->RightSeconds(), 10);

    // A span too long to read from samples waits for the overview: neither
    // the chart, the strip nor the statistics read its columns meanwhile.
    // Closed while building, the worker is stopped and joined.
    Opened tooLong(false, false, 1000);
    tooLong.Chart()->grab();
    tooLong.window->Overview()->grab();
    tooLong.window->UpdateStatistics();
    EXPECT_TRUE(tooLong.Chart()->TooLongWithoutOverview());
    EXPECT_EQ(tooLong.file->columnCalls, 0);
    EXPECT_TRUE(tooLong.window->findChild<QLabel*>("ReviewStatus")->text().contains("until the overview is built"));
    tooLong.window.reset();
}

TEST(ReviewWindowTest, AFileStillWrittenIsFollowedAtItsEnd)
{
    Opened opened(true, true);
    review::RecordingChart* chart = opened.Chart();
    opened.file->secondEnd = 12;
    opened.window->TakeInGrowth();
    EXPECT_DOUBLE_EQ(chart->RightSeconds(), 12);
    // Panned away from the end, the view stays.
    chart->ShowTimes(1, 3);
    opened.file->secondEnd = 13;
    opened.window->TakeInGrowth();
    EXPECT_DOUBLE_EQ(chart->RightSeconds(), 3);
    EXPECT_DOUBLE_EQ(opened.window->View().EndSeconds(), 13);
}

// Both windows open within the screen, as the panel's window does: with
// nothing saved, or a saved place that fits no screen (a screen removed, a
// smaller resolution), centred and shrunk to fit with its frame; a saved
// place that fits comes back. On the screens of the report, 1366 x 768 and
// 1920 x 1080 at scale factor 2 (960 x 540 to the windows), and on one 800
// across (1600 x 1200 at scale 2), each in a process of its own: the screens
// are the platform's, set as it starts.
TEST(WindowPlacementTest, BothWindowsOpenWithinTheScreen)
{
    if (!qEnvironmentVariableIsSet("KORVANE_TEST_SCREEN")) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const struct {
            const char* name;
            int width, height;
            const char* scale;
        } screens[] = {{"1366x768", 1366, 768, "1"},
                       {"1920x1080 at scale 2", 1920, 1080, "2"},
                       {"1600x1200 at scale 2", 1600, 1200, "2"}};
        for (const auto& screen : screens) {
            SCOPED_TRACE(screen.name);
            QFile config(folder.filePath(QString("%1.json").arg(screen.width)));
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            config.write(QString(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                             .arg(screen.width)
                             .arg(screen.height)
                             .toUtf8());
            config.close();
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
            environment.insert("QT_SCALE_FACTOR", screen.scale);
            environment.insert("KORVANE_TEST_SCREEN", screen.name);
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=WindowPlacementTest.BothWindowsOpenWithinTheScreen"});
            ASSERT_TRUE(child.waitForFinished(60000));
            EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        }
        return;
    }

    // The child, on its screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width() * scale,
              qEnvironmentVariable("KORVANE_TEST_SCREEN").section('x', 0, 0).toInt());
    struct Row {
        const char* name;
        QRect frame;  // saved; none when not valid
        QSize size;
        bool restored;
    };
    const Row rows[] = {
        {"nothing saved", {}, {}, false},
        {"off every screen", QRect(available.right() + 100, available.top(), 790, 510), QSize(786, 506), false},
        {"a pixel taller than the screen", QRect(available.topLeft(), available.size() + QSize(0, 1)),
         available.size() - QSize(4, 3), false},
        {"within the screen", QRect(available.topLeft() + QPoint(10, 10), QSize(790, 510)), QSize(786, 506), true},
    };
    channels::ChannelFeed feed(5120, 4);
    const auto makers = {
        std::pair<QString, std::function<std::unique_ptr<QWidget>()>>{
            "channels", [&feed] { return std::make_unique<channels::ChannelsWindow>(feed); }},
        std::pair<QString, std::function<std::unique_ptr<QWidget>()>>{
            "review", [] { return std::unique_ptr<QWidget>(OpenFake(std::make_shared<FakeFile>())); }},
    };
    for (const auto& [group, make] : makers) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << group.toStdString() << ": " << row.name);
            {
                QSettings settings("Korvane", "Korvane");
                settings.remove(group);
                if (row.frame.isValid()) {
                    settings.setValue(group + "/frame", row.frame);
                    settings.setValue(group + "/size", row.size);
                }
            }
            const std::unique_ptr<QWidget> window = make();
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            QCoreApplication::processEvents();
            const QRect frame = window->frameGeometry();
            if (row.restored) {
                EXPECT_EQ(window->size(), row.size) << "at least " << window->minimumSizeHint().width();
                EXPECT_EQ(frame.topLeft(), row.frame.topLeft());
                continue;
            }
            EXPECT_TRUE(available.contains(frame)) << frame.width() << "x" << frame.height() << " at " << frame.x()
                                                   << "," << frame.y();
            // Centred across (placed with a title bar's usual frame, which
            // the platform's may differ from), as large as the screen lets it be.
            EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 4);
            EXPECT_TRUE(window->width() == 1100 || frame.width() >= available.width() - 8) << window->width();
            EXPECT_TRUE(window->height() == 820 || frame.height() >= available.height() - 36) << window->height();
            window->hide();  // nothing saved as it goes
        }
    }
}

// The review window remembers its size, divider and hidden channels for the
// next one opened, as the Channels window does, under keys of its own.
TEST(ReviewWindowTest, TheWindowRemembersItsSizeDividerAndHiddenChannels)
{
    ForgetReviewSettings();
    const auto file = std::make_shared<FakeFile>();
    QList<int> divided;
    {
        std::unique_ptr<ReviewWindow> window = OpenFake(file);
        window->show();
        window->resize(700, 500);
        auto* splitter = window->findChild<QSplitter*>("ReviewSplitter");
        ASSERT_NE(splitter, nullptr);
        splitter->setSizes({250, 150});
        QCoreApplication::processEvents();
        divided = splitter->sizes();
        window->findChild<QListWidget*>("ChannelLegend")->item(5)->setCheckState(Qt::Unchecked);
        window->close();
    }
    std::unique_ptr<ReviewWindow> again = OpenFake(file);
    again->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.get()));
    EXPECT_EQ(again->size(), QSize(700, 500));
    EXPECT_EQ(again->findChild<QSplitter*>("ReviewSplitter")->sizes(), divided);
    EXPECT_FALSE(again->Chart()->ChannelShown(5));
    EXPECT_TRUE(again->Chart()->ChannelShown(6));
    EXPECT_EQ(again->findChild<QListWidget*>("ChannelLegend")->item(5)->checkState(), Qt::Unchecked);
    const QStringList keys = QSettings("Korvane", "Korvane").allKeys().filter(QRegularExpression("^review/"));
    EXPECT_EQ(keys, (QStringList{"review/frame", "review/hidden", "review/maximized", "review/size", "review/splitter"}));
    again.reset();
    ForgetReviewSettings();
}

}  // namespace
