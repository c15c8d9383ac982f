// The examiner's tools in the widget-free core: resolutions from every
// source and their millimetres, rulers and grid, the view's orientations,
// measuring lines through zoom and rotation, the adjustments against numpy's
// tables (tools/fixtures/adjust_reference.py), "Save as shown" against
// numpy's picture, finger boxes of 14.021 SEG, the ten-print card and the
// examiner's settings.
#include <cmath>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/adjustments.h"
#include "core/document.h"
#include "core/finger_segments.h"
#include "core/formats.h"
#include "core/measure.h"
#include "core/orientation.h"
#include "core/resolution.h"
#include "core/tenprint_card.h"
#include "core/transaction.h"
#include "core/viewer_settings.h"
#include "nist_writer.h"

using namespace lumora;

// Checks the viewer's calculations against results obtained another way: figures worked out by
// hand, a pixel-by-pixel rotation in stepByStep(), reference tables and pictures on disk, and
// boxes known from the writer that made the file. The tests follow the path of a picture: its
// resolution is found, an Orientation and a LookupTable decide how it is shown, and measuring,
// saving and the card build on these. Where there are many cases, a slot ending in _data fills a
// table and its partner runs once for each row. Fixtures are read from the test data folder, and
// files made here go to dir_.
Q_DECLARE_METATYPE(lumora::ResolutionSource)

namespace {

// The folder macro must expand to a string literal, since it is joined with "/" at compile time.
QString data(const char *name) { return QStringLiteral(LUMORA_TEST_DATA_DIR "/") + QLatin1String(name); }

// The orientation after the user's steps: r clockwise, l counterclockwise,
// h mirrored left to right, v top to bottom.
Orientation orientationOf(const QString &steps)
{
    // Steps are taken from left to right, each acting on what is shown at that moment, so "rh" and
    // "hr" give different results. Letters other than these four are skipped.
    Orientation o;
    for (const QChar c : steps) {
        switch (c.toLatin1()) {
        case 'r': o = o.rotatedClockwise(); break;
        case 'l': o = o.rotatedCounterclockwise(); break;
        case 'h': o = o.flippedHorizontally(); break;
        case 'v': o = o.flippedVertically(); break;
        default: break;
        }
    }
    return o;
}

// The same steps done pixel by pixel, one after the other.
QImage stepByStep(QImage in, const QString &steps)
{
    for (const QChar c : steps) {
        const int w = in.width(), h = in.height();
        // Only a quarter turn swaps width and height; a mirror keeps them.
        const bool turn = c == QLatin1Char('r') || c == QLatin1Char('l');
        QImage out(turn ? h : w, turn ? w : h, in.format());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                // The loop runs over target pixels and asks where each came from, so every target
                // pixel is filled exactly once.
                QPoint from;
                switch (c.toLatin1()) {
                // For a 40 x 24 picture turned clockwise, target (0, 0) comes from (0, 23): the
                // bottom left corner moves to the top left.
                case 'r': from = {y, h - 1 - x}; break;
                // The opposite turn: target (0, 0) comes from (39, 0), the top right corner.
                case 'l': from = {w - 1 - y, x}; break;
                case 'h': from = {w - 1 - x, y}; break;
                // Any letter but r, l and h lands here as a top-to-bottom mirror, so the steps
                // given must be limited to the four known letters.
                default: from = {x, h - 1 - y}; break;
                }
                out.setPixel(x, y, in.pixel(from));
            }
        in = out;
    }
    return in;
}

// A picture whose every pixel tells where it is.
QImage positionPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Red holds the column and green the row, so neither side may exceed 256 or positions would
    // repeat. The orientation test uses 40 x 24.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x, y, 7));
    return image;
}

// The tolerance is absolute, not relative to the values. A NaN on either side makes the comparison
// false, so it fails the check.
bool near(double a, double b, double tolerance = 1e-6) { return std::abs(a - b) <= tolerance; }

// Pictures in different formats do not compare equal in Qt even when they look the same, so both
// sides are brought to one format first.
QImage gray8(const QImage &image) { return image.convertToFormat(QImage::Format_Grayscale8); }

}  // namespace

// Qt Test runs the slots in the order declared here and pairs each with its _data slot by name, so
// the two names must change together.
class ExaminerCoreTest : public QObject {
    Q_OBJECT
private slots:
    void resolutionValues_data();
    void resolutionValues();
    void resolutionOfFiles_data();
    void resolutionOfFiles();
    void rulerTicks_data();
    void rulerTicks();
    void grid();
    void orientations_data();
    void orientations();
    void measureThroughZoomAndRotation_data();
    void measureThroughZoomAndRotation();
    void anisotropicLength();
    void adjustmentTables();
    void adjustedPixels();
    void saveAsShown();
    void fingerSegments_data();
    void fingerSegments();
    void fingerSegmentsOfCard();
    void cardOfFixture();
    void cardWithMissingAndDamaged();
    void examinerSettings();

private:
    QTemporaryDir dir_;
};

// ---------------------------------------------------------------- resolution

void ExaminerCoreTest::resolutionValues_data()
{
    // Selects the function under test. "ppi" uses h alone, "scale" uses slc, h and v, and
    // "density" takes h and v as dots per metre.
    QTest::addColumn<QString>("kind");  // ppi, scale, density
    QTest::addColumn<int>("slc");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("v");
    // The -1 does two jobs: it marks the resolution as unknown, and it is the very value
    // pixelsToMillimetres() must return then.
    QTest::addColumn<double>("mmOf100x");  // 100 pixels along a row, in mm; -1 none
    QTest::addColumn<double>("mmOf100y");
    QTest::addColumn<QString>("stated");
    // 100 pixels at 500 ppi are 0.2 inch, and 0.2 x 25.4 = 5.08 mm.
    QTest::newRow("WSQ 500 ppi") << "ppi" << 0 << 500.0 << 0.0 << 5.08 << 5.08 << "500 ppi";
    QTest::newRow("WSQ 1000 ppi") << "ppi" << 0 << 1000.0 << 0.0 << 2.54 << 2.54 << "1000 ppi";
    QTest::newRow("WSQ none") << "ppi" << 0 << 0.0 << 0.0 << -1.0 << -1.0 << "";
    QTest::newRow("SLC 1 500 ppi") << "scale" << 1 << 500.0 << 500.0 << 5.08 << 5.08 << "500 ppi";
    // 197 pixels per cm are 19.7 per mm, so 100 pixels measure about 5.076 mm. Rounding the
    // resolution to 500 ppi would give 5.08 and fail.
    QTest::newRow("SLC 2 197 px/cm") << "scale" << 2 << 197.0 << 197.0 << 1000.0 / 197 << 1000.0 / 197 << "197 px/cm";
    // The axes are converted separately: 20 pixels per mm across give 5 mm, 40 per mm down give
    // 2.5 mm.
    QTest::newRow("SLC 2 200 x 400 px/cm") << "scale" << 2 << 200.0 << 400.0 << 5.0 << 2.5 << "200 x 400 px/cm";
    QTest::newRow("SLC 0 aspect only") << "scale" << 0 << 1.0 << 1.0 << -1.0 << -1.0 << "";
    QTest::newRow("SLC 3 unknown") << "scale" << 3 << 500.0 << 500.0 << -1.0 << -1.0 << "";
    // 19685 dots per metre times 0.0254 is 499.999, which has to be stated as 500 ppi.
    QTest::newRow("density 19685 dpm") << "density" << 0 << 19685.0 << 19685.0 << 100 / 19.685 << 100 / 19.685
                                       << "500 ppi";
    // 3780 dots per metre is about 96 dpi, a screen density and not a scan's. It must count as no
    // resolution, or screen pictures would be measured in false millimetres.
    QTest::newRow("density Qt default") << "density" << 0 << 3780.0 << 3780.0 << -1.0 << -1.0 << "";
}

void ExaminerCoreTest::resolutionValues()
{
    QFETCH(QString, kind);
    QFETCH(int, slc);
    QFETCH(double, h);
    QFETCH(double, v);
    QFETCH(double, mmOf100x);
    QFETCH(double, mmOf100y);
    QFETCH(QString, stated);
    Resolution r;
    if (kind == QLatin1String("ppi")) {
        r = resolutionFromPpi(h, ResolutionSource::Wsq);
    } else if (kind == QLatin1String("scale")) {
        r = resolutionFromScale(slc, h, v);
    } else {
        QImage image(4, 4, QImage::Format_Grayscale8);
        image.setDotsPerMeterX(int(h));
        image.setDotsPerMeterY(int(v));
        r = resolutionFromDensity(image);
    }
    QCOMPARE(r.known(), mmOf100x >= 0);
    // One axis is zero in each call, so a mix-up of the horizontal and vertical resolution shows
    // up in the 200 x 400 row.
    QVERIFY2(near(pixelsToMillimetres(100, 0, r), mmOf100x),
             qPrintable(QString::number(pixelsToMillimetres(100, 0, r), 'g', 12)));
    QVERIFY(near(pixelsToMillimetres(0, 100, r), mmOf100y));
    if (r.known())
        QCOMPARE(r.stated, stated);
    else
        QCOMPARE(resolutionText(r), QStringLiteral("no resolution: lengths in pixels only"));
}

void ExaminerCoreTest::resolutionOfFiles_data()
{
    QTest::addColumn<QString>("file");
    // An index into the transaction's records, counted from 0.
    QTest::addColumn<int>("record");  // -1: open as a picture
    QTest::addColumn<double>("ppmmX");
    QTest::addColumn<double>("ppmmY");
    QTest::addColumn<ResolutionSource>("source");
    // The sample's NISTCOM says 500 ppi.
    QTest::newRow("WSQ sample") << QStringLiteral(LUMORA_SOURCE_DIR "/samples/print-500ppi.wsq") << -1 << 500 / 25.4
                                << 500 / 25.4 << ResolutionSource::Wsq;
    QTest::newRow("PGM states none") << data("examiner/print.pgm") << -1 << 0.0 << 0.0 << ResolutionSource::None;
    // Type-14 SLC 1 500/500, SLC 2 197/197 (not 500 ppi rounded), Type-13 SLC 2 393.70.
    QTest::newRow("Type-14 SLC 1") << data("nist/fingers14.eft") << 2 << 500 / 25.4 << 500 / 25.4
                                   << ResolutionSource::Record;
    // 197 pixels per cm must arrive as 19.7 per mm and not as the 19.685 of 500 ppi.
    QTest::newRow("Type-14 SLC 2") << data("nist/fingers14.eft") << 3 << 19.7 << 19.7 << ResolutionSource::Record;
    QTest::newRow("Type-13 SLC 2") << data("nist/fingers14.eft") << 6 << 39.37 << 39.37 << ResolutionSource::Record;
    // Binary Type-4 with ISR 0: the minimum scanning resolution, 500 ppi.
    QTest::newRow("Type-4 ISR 0") << data("nist/tenprint.eft") << 2 << 500 / 25.4 << 500 / 25.4
                                  << ResolutionSource::Record;
    // A face states SLC 0: aspect only.
    QTest::newRow("Type-10 SLC 0") << data("nist/faces.eft") << 2 << 0.0 << 0.0 << ResolutionSource::None;
}

void ExaminerCoreTest::resolutionOfFiles()
{
    QFETCH(QString, file);
    QFETCH(int, record);
    QFETCH(double, ppmmX);
    QFETCH(double, ppmmY);
    QFETCH(ResolutionSource, source);
    Resolution r;
    if (record < 0) {
        ImageDocument document;
        QCOMPARE(document.open(file).status, OpenStatus::Ok);
        r = document.resolution();
    } else {
        TransactionFile t;
        QVERIFY(t.open(file));
        r = recordResolution(t, size_t(record));
    }
    // The source counts only when a resolution is known, so whatever an unknown one carries is
    // treated as None.
    QCOMPARE(r.known() ? r.source : ResolutionSource::None, source);
    QVERIFY2(near(r.ppmmX, ppmmX, 1e-9) && near(r.ppmmY, ppmmY, 1e-9),
             qPrintable(QStringLiteral("%1 %2").arg(r.ppmmX, 0, 'g', 12).arg(r.ppmmY, 0, 'g', 12)));
}

// ---------------------------------------------------------------- rulers and grid

void ExaminerCoreTest::rulerTicks_data()
{
    // The place of value 0 on the screen. perUnit is the number of screen pixels to one unit, and
    // from and to bound the visible stretch, also in screen pixels.
    QTest::addColumn<double>("zero");
    QTest::addColumn<double>("perUnit");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("major");
    QTest::addColumn<QString>("firstTicks");  // value:m (major) or value (minor)
    // 500 ppi at one screen pixel per picture pixel: 5 mm labelled, 1 mm ticks.
    QTest::newRow("500 ppi, zoom 1") << 0.0 << 500 / 25.4 << 0.0 << 100.0 << 5.0 << "0:m 1 2 3 4 5:m";
    // Zoomed out ten times: 50 mm labelled, 10 mm ticks.
    QTest::newRow("500 ppi, zoom 0.1") << 0.0 << 50 / 25.4 << 0.0 << 200.0 << 50.0 << "0:m 10 20 30 40 50:m";
    // Zoomed in ten times: 0.5 mm labelled, 0.1 mm ticks.
    QTest::newRow("500 ppi, zoom 10") << 0.0 << 5000 / 25.4 << 0.0 << 100.0 << 0.5 << "0:m 0.1 0.2 0.3 0.4 0.5:m";
    // The picture's edge left of the screen: ticks start at the screen's edge.
    QTest::newRow("scrolled") << -100.0 << 10.0 << 0.0 << 50.0 << 10.0 << "10:m 11 12 13 14 15";
    // Inches at 500 ppi: 0.2 in labelled, 0.05 in ticks.
    QTest::newRow("inches") << 0.0 << 500.0 << 0.0 << 200.0 << 0.2 << "0:m 0.05 0.1 0.15 0.2:m";
}

void ExaminerCoreTest::rulerTicks()
{
    QFETCH(double, zero);
    QFETCH(double, perUnit);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, major);
    QFETCH(QString, firstTicks);
    QVERIFY(near(rulerMajorStep(perUnit), major, 1e-9));
    // The namespace has to be written out, because inside this method the plain name means the
    // test slot itself.
    const std::vector<RulerTick> ticks = lumora::rulerTicks(zero, perUnit, from, to);
    const QStringList expected = firstTicks.split(QLatin1Char(' '));
    // The table lists just the first ticks, so more may follow.
    QVERIFY(ticks.size() >= size_t(expected.size()));
    for (int i = 0; i < expected.size(); ++i) {
        const RulerTick &t = ticks[size_t(i)];
        // Values are compared as labels, which keeps the rounding of steps such as 0.1 out of the
        // test.
        QCOMPARE(rulerLabel(t.value) + (t.major ? QStringLiteral(":m") : QString()), expected[i]);
        // Ties value and position together: in the scrolled row value 11 must be at -100 + 11 x 10
        // = 10.
        QVERIFY(near(t.screen, zero + t.value * perUnit, 1e-6));
        QVERIFY(t.screen >= from - 1e-9 && t.screen <= to + 1e-9);
    }
}

void ExaminerCoreTest::grid()
{
    // A line that falls exactly on the far edge is included. With 99 pixels in the next check the
    // line at 100 drops out.
    QCOMPARE(gridLines(100, 25), (std::vector<double>{0, 25, 50, 75, 100}));
    QCOMPARE(gridLines(99, 25), (std::vector<double>{0, 25, 50, 75}));
    // A step of zero must give no lines, since steps of that size would never reach the far edge.
    QVERIFY(gridLines(100, 0).empty());
    // 5 mm at 500 ppi over an 800-pixel print: 41 lines, the last at 787.4.
    const auto lines = gridLines(800, 5 * 500 / 25.4);
    // The step is 98.43 pixels. Eight steps reach 787.4 and a ninth would pass 800, so with the
    // line at 0 there are nine.
    QCOMPARE(lines.size(), size_t(9));
    QVERIFY(near(lines.back(), 8 * 5 * 500 / 25.4));
}

// ---------------------------------------------------------------- orientation

void ExaminerCoreTest::orientations_data()
{
    QTest::addColumn<QString>("steps");
    // Read turns and mirrored as one fixed order: first mirror left to right, then make that many
    // clockwise quarter turns. Any series of steps reduces to one of these eight pairs.
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("mirrored");
    QTest::newRow("none") << "" << 0 << false;
    QTest::newRow("clockwise") << "r" << 1 << false;
    // One turn to the left is kept as three to the right, so turns stays within 0 to 3.
    QTest::newRow("counterclockwise") << "l" << 3 << false;
    QTest::newRow("four turns") << "rrrr" << 0 << false;
    QTest::newRow("left and back") << "lr" << 0 << false;
    QTest::newRow("horizontal") << "h" << 0 << true;
    // A top-to-bottom mirror is a left-to-right mirror followed by a half turn, hence 2.
    QTest::newRow("vertical") << "v" << 2 << true;
    QTest::newRow("both flips") << "hv" << 2 << false;
    // The mirror is stored as coming first, and moving it ahead of a turn reverses that turn: one
    // clockwise becomes three.
    QTest::newRow("turn then mirror") << "rh" << 3 << true;
    QTest::newRow("mirror then turn") << "hr" << 1 << true;
    // r counts as -1 once the mirror is moved ahead of it, v adds its half turn of 2 and l takes 1
    // away, which leaves 0 turns and a mirror.
    QTest::newRow("turn, flip, turn back") << "rvl" << 0 << true;
    QTest::newRow("h twice") << "hh" << 0 << false;
}

void ExaminerCoreTest::orientations()
{
    QFETCH(QString, steps);
    QFETCH(int, turns);
    QFETCH(bool, mirrored);
    const Orientation o = orientationOf(steps);
    QCOMPARE(o.turns, turns);
    QCOMPARE(o.mirrored, mirrored);

    // The pixels as shown, against the steps done one by one.
    const QImage picture = positionPicture(40, 24);
    const QImage shown = o.apply(picture);
    const QImage expected = stepByStep(picture, steps);
    QCOMPARE(shown.size(), o.shownSize(picture.size()));
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), expected);
    // Every shown pixel's centre maps back to the centre of the pixel it shows, and there again.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            // Positions are continuous, with pixel x covering x to x + 1, so the centre is at +
            // 0.5. With whole numbers a mirror would land on the neighbouring pixel's edge.
            const QPointF p = o.toPicture({x + 0.5, y + 0.5}, picture.size());
            const QRgb v = expected.pixel(x, y);
            // positionPicture() stored the source column in red and the row in green, so the
            // colour tells which pixel is shown here.
            QCOMPARE(p, QPointF(qRed(v) + 0.5, qGreen(v) + 0.5));
            QCOMPARE(o.toShown(p, picture.size()), QPointF(x + 0.5, y + 0.5));
            // transform() must agree with toShown(), as both describe the way from the picture to
            // the view.
            QCOMPARE(o.transform(picture.size()).map(p), QPointF(x + 0.5, y + 0.5));
        }
}

// ---------------------------------------------------------------- measuring

void ExaminerCoreTest::measureThroughZoomAndRotation_data()
{
    // A 40 x 24 picture at 500 ppi; a line dragged on the screen of a view
    // with the given steps, scale and place of the shown picture.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<double>("scale");
    // The top left corner of the shown picture on the screen. Dragged points lose this offset and
    // are divided by the scale before the orientation is undone.
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPointF>("a");  // in the picture
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<double>("angle");
    // (70 - 10) / 2 = 30 and (60 - 20) / 2 = 20 give the end (30, 20). The angle is negative
    // because the line runs down the screen, and upwards counts as positive.
    QTest::newRow("zoom 2") << "" << 2.0 << QPointF(10, 20) << QPointF(10, 20) << QPointF(70, 60) << QPointF(0, 0)
                            << QPointF(30, 20) << -33.690068;
    // Shown (4, 10) maps to picture (10, 24 - 4) = (10, 20). The angle follows the screen, where
    // the line drops straight down, and not the picture, where it is level.
    QTest::newRow("turned clockwise") << "r" << 1.0 << QPointF(0, 0) << QPointF(4, 10) << QPointF(4, 30)
                                      << QPointF(10, 20) << QPointF(30, 20) << -90.0;
    // The second point is (110 - 100) / 0.5 = 20 across and 12 down as shown. Undoing the mirror
    // gives 40 - 20 = 20, so the end is (20, 12).
    QTest::newRow("mirrored, zoom 0.5") << "h" << 0.5 << QPointF(100, 50) << QPointF(100, 50) << QPointF(110, 56)
                                        << QPointF(40, 0) << QPointF(20, 12) << -30.963757;
    // A quarter turn and a mirror show the picture transposed.
    QTest::newRow("turned and mirrored") << "rh" << 1.0 << QPointF(0, 0) << QPointF(2, 5) << QPointF(8, 35)
                                         << QPointF(5, 2) << QPointF(35, 8) << -78.690068;
    // Dragged past the picture's edge: held at the edge.
    QTest::newRow("past the edge") << "" << 1.0 << QPointF(0, 0) << QPointF(-5, 10) << QPointF(50, 10) << QPointF(0, 10)
                                   << QPointF(40, 10) << 0.0;
}

void ExaminerCoreTest::measureThroughZoomAndRotation()
{
    QFETCH(QString, steps);
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(double, angle);
    const QSize size(40, 24);
    const Resolution r = resolutionFromPpi(500, ResolutionSource::Wsq);
    // The rectangle is left empty at first, since its size needs the shown size, and a quarter
    // turn swaps that from 40 x 24 to 24 x 40.
    ViewMapping view{size, orientationOf(steps), {}};
    const QSize shown = view.orientation.shownSize(size);
    view.shownRect = QRectF(offset, QSizeF(shown.width() * scale, shown.height() * scale));

    const MeasureLine line = lineFromScreen(view, from, to);
    QCOMPARE(line.a, a);
    QCOMPARE(line.b, b);
    // Computed from the expected ends and not from the line under test, so an error in the line
    // cannot hide itself.
    const double pixels = std::hypot(b.x() - a.x(), b.y() - a.y());
    QVERIFY(near(lineLengthPixels(line), pixels));
    // In the first row the length is 36.06 pixels, or 1.83 mm. The zoom of 2 must not enter into
    // it.
    QVERIFY(near(lineLengthMillimetres(line, r), pixels * 25.4 / 500));
    QVERIFY2(near(lineAngleDegrees(line, view.orientation, size), angle, 1e-5),
             qPrintable(QString::number(lineAngleDegrees(line, view.orientation, size))));

    // Zoomed and panned anew: the ends follow the picture, the lengths stay.
    ViewMapping zoomed = view;
    // The line is deliberately not measured again. Its ends are kept in picture coordinates, so a
    // new rectangle moves them on the screen and changes nothing else.
    zoomed.shownRect = QRectF(QPointF(-5, 7), QSizeF(shown.width() * 3.0, shown.height() * 3.0));
    const QPointF shownA = view.orientation.toShown(a, size);
    QCOMPARE(zoomed.toScreen(line.a), QPointF(-5 + 3 * shownA.x(), 7 + 3 * shownA.y()));
    QVERIFY(near(lineLengthPixels(line), pixels));

    // Turned a quarter more: the angle turns with the view (clockwise on the
    // screen is negative), the length does not.
    const Orientation turned = view.orientation.rotatedClockwise();
    // Angles lie above -180 and up to 180. The row that starts at -90 reaches -180 here and is
    // wrapped to 180.
    double expectedAngle = angle - 90;
    if (expectedAngle <= -180)
        expectedAngle += 360;
    QVERIFY(near(lineAngleDegrees(line, turned, size), expectedAngle, 1e-5));
    QVERIFY(near(lineLengthMillimetres(line, r), pixels * 25.4 / 500));
    // The label says all three.
    const QString label = lineLabel(line, r, LengthUnit::Millimetre, view.orientation, size);
    // The label begins with the length to two decimals and two spaces, "1.83 mm  " in the first
    // row. The length in pixels comes with one decimal.
    QVERIFY2(label.startsWith(QString::number(pixels * 25.4 / 500, 'f', 2) + QStringLiteral(" mm  ")),
             qPrintable(label));
    QVERIFY(label.contains(QString::number(pixels, 'f', 1) + QStringLiteral(" px")));
}

void ExaminerCoreTest::anisotropicLength()
{
    // 200 px/cm across, 400 px/cm down: 200 x 400 pixels is 10 x 10 mm.
    const Resolution r = resolutionFromScale(2, 200, 400);
    const MeasureLine line{{0, 0}, {200, 400}};
    // Each axis must be converted before the two are combined: 200 / 20 and 400 / 40 are 10 mm
    // each, and the diagonal is 14.14 mm. One averaged resolution would give another length.
    QVERIFY(near(lineLengthMillimetres(line, r), std::sqrt(200.0)));
    QVERIFY(near(lineLengthMillimetres(line, r) / millimetresIn(LengthUnit::Inch), std::sqrt(200.0) / 25.4));
    // Turned a quarter, the shown picture's axes swap their resolutions.
    const Resolution shown = Orientation{1, false}.shownResolution(r);
    QCOMPARE(shown.ppmmX, 40.0);
    QCOMPARE(shown.ppmmY, 20.0);
    // Without a resolution: pixels only.
    const QString label = lineLabel(line, Resolution{}, LengthUnit::Millimetre, {}, QSize(400, 400));
    // The square root of 200 x 200 + 400 x 400 is 447.2. Millimetres are asked for, but without a
    // resolution the label has to start with pixels.
    QVERIFY2(label.startsWith(QStringLiteral("447.2 px  ")), qPrintable(label));
}

// ---------------------------------------------------------------- adjustments

void ExaminerCoreTest::adjustmentTables()
{
    const QImage print(data("examiner/print.pgm"));
    // The reference levels are for the file's gray values, so a reader that delivered another
    // format would spoil the histogram the tables rest on.
    QCOMPARE(print.format(), QImage::Format_Grayscale8);
    const Histogram histogram = grayHistogram(print);
    QFile file(data("examiner/adjust_reference.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    int cases = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
            continue;
        const QStringList f = line.split(QLatin1Char(' '));
        // A case has its name, brightness, contrast, gamma, invert and equalize, then one result
        // for each of the 256 levels.
        QCOMPARE(f.size(), 6 + 256);
        Adjustments a;
        a.brightness = f[1].toInt();
        a.contrast = f[2].toInt();
        a.gamma = f[3].toDouble();
        a.invert = f[4] == QLatin1String("1");
        a.equalize = f[5] == QLatin1String("1");
        const LookupTable table = adjustmentTable(a, histogram);
        for (int v = 0; v < 256; ++v) {
            // The level nearest to numpy's value.
            const double reference = f[6 + v].toDouble();
            // The reference is not rounded, so the nearest whole level is at most 0.5 away. The
            // tiny extra allows for a value exactly halfway.
            QVERIFY2(
                std::abs(table[v] - reference) <= 0.5 + 1e-6,
                qPrintable(
                    QStringLiteral("%1: level %2 gives %3, numpy %4").arg(f[0]).arg(v).arg(table[v]).arg(reference)));
        }
        // Both checks work in two directions: the identity case must be recognised, and no other
        // case may be taken for it, or its adjustment could be skipped.
        QCOMPARE(a.isIdentity(), f[0] == QLatin1String("identity"));
        QCOMPARE(isIdentityTable(table), f[0] == QLatin1String("identity"));
        ++cases;
    }
    // Guards against a cut or empty reference file, with which the loop would check little or
    // nothing and still pass.
    QCOMPARE(cases, 11);
}

void ExaminerCoreTest::adjustedPixels()
{
    // Qt's own inversion is the reference for a colour picture's channels.
    QImage colour(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            colour.setPixel(x, y, qRgb(x * 30, y * 50, 255 - x * y * 5));
    Adjustments invert;
    invert.invert = true;
    const LookupTable table = adjustmentTable(invert, grayHistogram(colour));
    QImage expected = colour;
    expected.invertPixels();
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_ARGB32_Premultiplied}) {
        const QImage picture = colour.convertToFormat(format);
        QCOMPARE(shownPicture(picture, table, {}).convertToFormat(QImage::Format_RGB32), expected);
        // Only the region asked for is copied and adjusted.
        const QImage part = adjustedRegion(picture, QRect(2, 1, 3, 3), table);
        QCOMPARE(part.convertToFormat(QImage::Format_RGB32), expected.copy(2, 1, 3, 3));
        QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), colour);  // untouched
    }
    // The histogram after a table moves each count to its level.
    Histogram h{};
    // Inversion sends level 0 to 255 and level 10 to 245, and the counts 5 and 7 must move with
    // them.
    h[0] = 5;
    h[10] = 7;
    const Histogram m = mappedHistogram(h, table);
    QCOMPARE(m[255], uint64_t(5));
    QCOMPARE(m[245], uint64_t(7));
    // Equalising a single level leaves it.
    Histogram one{};
    one[77] = 100;
    // With one occupied level there is no range to spread, which is the case where the usual
    // formula would divide by zero.
    QCOMPARE(equalizationTable(one)[77], uint8_t(77));
}

void ExaminerCoreTest::saveAsShown()
{
    // The print opened as any file is (the library's 24-bit picture), adjusted
    // by the reference's case "all", turned clockwise and mirrored.
    ImageDocument document;
    QCOMPARE(document.open(data("examiner/print.pgm")).status, OpenStatus::Ok);
    Adjustments all;
    all.brightness = 10;
    all.contrast = 30;
    all.gamma = 1.8;
    all.invert = true;
    all.equalize = true;
    const LookupTable table = adjustmentTable(all, grayHistogram(document.picture()));
    const QImage shown = shownPicture(document.picture(), table, orientationOf(QStringLiteral("rh")));
    // The code is looked up by name, so the test does not depend on the number given to PGM.
    const int pgm = outputFormByName(QStringLiteral("pgm"))->code;

    const QString asShown = dir_.filePath(QStringLiteral("shown.pgm"));
    // The optional last argument is the picture to write in place of the document's own. It is
    // passed by pointer, so shown must outlive the call.
    QCOMPARE(document.save(asShown, pgm, false, &shown).status, SaveStatus::Ok);
    QCOMPARE(gray8(QImage(asShown)), gray8(QImage(data("examiner/print_shown.pgm"))));

    // Save writes the picture as read.
    const QString asRead = dir_.filePath(QStringLiteral("read.pgm"));
    QCOMPARE(document.save(asRead, pgm, false).status, SaveStatus::Ok);
    QCOMPARE(gray8(QImage(asRead)), gray8(QImage(data("examiner/print.pgm"))));
    // Saving the adjusted picture must leave the document's picture as it was, or a later plain
    // save would write the adjusted one.
    QCOMPARE(gray8(document.picture()), gray8(QImage(data("examiner/print.pgm"))));
}

// ---------------------------------------------------------------- finger boxes

void ExaminerCoreTest::fingerSegments_data()
{
    QTest::addColumn<QByteArray>("value");  // "|" for RS, "^" for US
    QTest::addColumn<QString>("expected");  // "FGP:l,r,t,b" joined by spaces
    // The number of complaints expected. A bad box costs one complaint and is dropped, while good
    // boxes beside it are kept.
    QTest::addColumn<int>("problems");
    QTest::newRow("one") << QByteArray("2^10^60^5^90") << "2:10,60,5,90" << 0;
    QTest::newRow("four") << QByteArray("2^0^24^0^99|3^25^49^0^99|4^50^74^10^80|5^75^99^20^70")
                          << "2:0,24,0,99 3:25,49,0,99 4:50,74,10,80 5:75,99,20,70" << 0;
    // Blanks around a number are tolerated, although they are not part of it.
    QTest::newRow("spaces around numbers") << QByteArray(" 7^ 1 ^2^3 ^4") << "7:1,2,3,4" << 0;
    QTest::newRow("four items") << QByteArray("2^10^60^5|3^1^2^3^4") << "3:1,2,3,4" << 1;
    // The second item has a capital letter O in place of a zero, so a parser that stopped at the
    // first bad character would read 1.
    QTest::newRow("letters") << QByteArray("2^1O^60^5^90") << "" << 1;
    QTest::newRow("right before left") << QByteArray("2^60^10^5^90") << "" << 1;
    // The test picture is 100 x 100 and the edges are inclusive, so 99 is the last valid row or
    // column and 100 is already outside.
    QTest::newRow("below the picture") << QByteArray("2^10^60^5^100") << "" << 1;
    QTest::newRow("right of the picture") << QByteArray("2^10^100^5^90") << "" << 1;
    QTest::newRow("position 17") << QByteArray("17^10^60^5^90") << "" << 1;
    QTest::newRow("ten digits") << QByteArray("2^10^60^5^1234567890") << "" << 1;
    QTest::newRow("empty") << QByteArray("") << "" << 1;
    QByteArray many;
    for (int i = 0; i < 17; ++i)
        many += (i ? "|" : "") + QByteArray("1^0^1^0^1");
    // Sixteen boxes are kept and the seventeenth is dropped with a single complaint, so a damaged
    // file cannot grow the list without end.
    QTest::newRow("seventeen") << many << QStringList(16, QStringLiteral("1:0,1,0,1")).join(QLatin1Char(' ')) << 1;
}

void ExaminerCoreTest::fingerSegments()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    QFETCH(int, problems);
    value.replace('|', '\x1E').replace('^', '\x1F');
    std::vector<std::string> why;
    const auto segments =
        parseFingerSegments(std::string_view(value.constData(), size_t(value.size())), 100, 100, &why);
    QStringList got;
    for (const FingerSegment &s : segments)
        got.append(QStringLiteral("%1:%2,%3,%4,%5").arg(s.position).arg(s.left).arg(s.right).arg(s.top).arg(s.bottom));
    QCOMPARE(got.join(QLatin1Char(' ')), expected);
    QCOMPARE(int(why.size()), problems);
}

void ExaminerCoreTest::fingerSegmentsOfCard()
{
    // The writer's boxes come back from the file's 14.021.
    namespace w = lumora::tools::nist_writer;
    w::TenPrintCard card;
    card.rolled_width = card.rolled_height = 64;
    card.slap_width = 320;
    card.slap_height = 150;
    card.thumb_width = 48;
    card.thumb_height = 64;
    card.wsq = false;
    const std::string bytes = w::make_tenprint_card(card);
    // The span merely points into bytes, which must therefore stay unchanged while the transaction
    // is read.
    const auto t = imagelib::nist::read_transaction(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    int slaps = 0;
    for (size_t i = 0; i < t.records.size(); ++i) {
        const int position = t.records[i].image.position;
        std::vector<std::string> why;
        const auto segments = recordFingerSegments(t, i, &why);
        // A record without boxes is not a problem: the list of complaints stays empty for it too.
        QVERIFY(why.empty());
        // The writer gives boxes to the slaps at positions 13 and 14. The other records must come
        // back with none.
        if (position != 13 && position != 14) {
            QVERIFY(segments.empty());
            continue;
        }
        ++slaps;
        // The sizes must match slap_width and slap_height above, as the writer derives the boxes
        // from them.
        const auto boxes = w::slap_fingers(position, 320, 150);
        QCOMPARE(segments.size(), boxes.size());
        for (size_t k = 0; k < boxes.size(); ++k)
            QCOMPARE(segments[k],
                     (FingerSegment{boxes[k].position, boxes[k].left, boxes[k].right, boxes[k].top, boxes[k].bottom}));
    }
    // Without this count the test would also pass if no slap had been found at all.
    QCOMPARE(slaps, 2);
}

// ---------------------------------------------------------------- the card

void ExaminerCoreTest::cardOfFixture()
{
    // Ten rolled Type-4 prints (records 2 to 11), plain thumbs 11 and 12,
    // slaps 13 and 14 and both thumbs (15), all at 500 ppi (ISR 0).
    TransactionFile t;
    QVERIFY(t.open(data("nist/tenprint.eft")));
    const CardLayout card = tenPrintCardLayout(t);
    QStringList order;
    for (const CardPlace &p : card.places) {
        // Row on the card, finger position, record number. One string checks the order of the
        // places along with the pairing of position and record.
        order.append(QStringLiteral("%1:%2:%3").arg(p.row).arg(p.position).arg(p.record));
        QVERIFY(p.error.isEmpty());
        QVERIFY(!p.resolutionAssumed);
    }
    // The bottom row does not run by number: positions 14, 12, 11, 15, 13. Place and record are
    // also independent, as position 14 comes first there but is record 15.
    QCOMPARE(order.join(QLatin1Char(' ')),
             QStringLiteral("0:1:2 0:2:3 0:3:4 0:4:5 0:5:6 1:6:7 1:7:8 1:8:9 1:9:10 1:10:11 "
                            "2:14:15 2:12:13 2:11:12 2:15:16 2:13:14"));
    QCOMPARE(card.places[0].label, QStringLiteral("1  right thumb"));
    // One scale: 64 pixels at 500 ppi are 3.2512 mm wherever they are.
    QVERIFY(near(card.places[0].printMm.width(), 64 * 25.4 / 500));
    // Place 10 is the first of the bottom row, position 14, whose print is 112 pixels wide and so
    // 5.69 mm.
    QVERIFY(near(card.places[10].printMm.width(), 112 * 25.4 / 500));
    QVERIFY(near(card.places[14].printMm.height(), 64 * 25.4 / 500));
    // The places do not overlap and lie on the card; rows go down.
    for (size_t i = 0; i < card.places.size(); ++i) {
        const QRectF b = card.places[i].boxMm;
        QVERIFY(QRectF(QPointF(0, 0), card.sizeMm).contains(b));
        // The box may be larger than the print in it but never smaller, or the print would be cut
        // or spill into its neighbour.
        QVERIFY(b.width() >= card.places[i].printMm.width() && b.height() >= card.places[i].printMm.height());
        for (size_t k = i + 1; k < card.places.size(); ++k)
            QVERIFY(!b.intersects(card.places[k].boxMm));
        // The centre of a box must lead back to its own index. Since the boxes do not overlap, a
        // click has one answer at most.
        QCOMPARE(cardPlaceAt(card, b.center()), int(i));
    }
    // Places 0, 5 and 10 open the three rows. Comparing top with bottom shows that the rows do not
    // overlap.
    QVERIFY(card.places[5].boxMm.top() > card.places[0].boxMm.bottom());
    QVERIFY(card.places[10].boxMm.top() > card.places[5].boxMm.bottom());
    // A point outside the places gives -1, so callers must check before using the result as an
    // index.
    QCOMPARE(cardPlaceAt(card, QPointF(-1, -1)), -1);
    // Fitting 400 x 300 pixels.
    const double scale = cardScale(card, 400, 300);
    QVERIFY(card.sizeMm.width() * scale <= 400 + 1e-9 && card.sizeMm.height() * scale <= 300 + 1e-9);
    // The scale must be the largest that fits, so one side of the card fills its limit while the
    // other stays within it.
    QVERIFY(near(card.sizeMm.width() * scale, 400) || near(card.sizeMm.height() * scale, 300));

    // Faces and signatures make no card.
    TransactionFile faces;
    QVERIFY(faces.open(data("nist/faces.eft")));
    QVERIFY(tenPrintCardLayout(faces).empty());
}

void ExaminerCoreTest::cardWithMissingAndDamaged()
{
    namespace w = lumora::tools::nist_writer;
    w::TenPrintCard card;
    card.rolled_width = 100;
    card.rolled_height = 75;
    card.slap_width = 200;
    card.slap_height = 75;
    card.thumb_width = 50;
    card.thumb_height = 75;
    card.wsq = false;
    // The writer leaves out one rolled finger and one thumb, so gaps are tested in both kinds of
    // rows.
    card.missing = {3, 12};
    const QString name = dir_.filePath(QStringLiteral("card.eft"));
    {
        // The inner block closes the file, which writes out what is still buffered, before the
        // transaction opens it by name.
        const std::string bytes = w::make_tenprint_card(card);
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    TransactionFile t;
    QVERIFY(t.open(name));
    const CardLayout layout = tenPrintCardLayout(t);
    // Ten rolled fingers, two thumbs and two slaps: a missing finger keeps its place on the card.
    QCOMPARE(layout.places.size(), size_t(14));
    for (const CardPlace &p : layout.places) {
        const bool missing = p.position == 3 || p.position == 12;
        // A missing finger has a negative record number and an empty print size, so record must be
        // checked before it is used as an index.
        QCOMPARE(p.record < 0, missing);
        QCOMPARE(p.printMm.isEmpty(), missing);
        if (!missing)
            QCOMPARE(t.record(size_t(p.record)).image.position, p.position);
        // Rolled 100 x 75 at 500 ppi: 5.08 x 3.81 mm; the box of a missing
        // finger as large as its row's.
        if (p.position <= 10)
            QVERIFY(near(p.boxMm.width(), 5.08) && near(p.boxMm.height(), 3.81));
    }

    // A damaged record keeps its place and says why.
    TransactionFile damaged;
    QVERIFY(damaged.open(data("nist/damaged_size.eft")));
    const CardLayout d = tenPrintCardLayout(damaged);
    // Stops here if the card is empty, before the places below are reached by index.
    QVERIFY(!d.empty());
    QCOMPARE(d.places[1].position, 2);
    QCOMPARE(d.places[1].record, 3L);
    // The place still points to its record, and the error text says what is wrong with it. The
    // place before it stays free of errors, so one bad record does not spoil the card.
    QVERIFY2(d.places[1].error.contains(QStringLiteral("DATA holds 576")), qPrintable(d.places[1].error));
    QVERIFY(d.places[0].error.isEmpty());
    QCOMPARE(d.places[0].record, 2L);
}

// ---------------------------------------------------------------- settings

void ExaminerCoreTest::examinerSettings()
{
    const QString ini = dir_.filePath(QStringLiteral("examiner.ini"));
    // Defaults: rulers and finger boxes on, grid off, millimetres, 5 mm, panning.
    ViewerSettings s = readViewerSettings(ini);
    QCOMPARE(settingsLengthUnit(s), LengthUnit::Millimetre);
    QCOMPARE(settingsGridStepMm(s), 5);
    QCOMPARE(settingsViewTool(s), ViewTool::Pan);
    QVERIFY(s.showRulers && s.showFingerBoxes && !s.showGrid);
    // Unchanged values write nothing.
    QVERIFY(writeViewerSettings(ini, s));
    // Success without a file is intended: values equal to the defaults are not stored, so a later
    // change of a default reaches users who never touched it.
    QVERIFY(!QFile::exists(ini));

    // Units and tool are stored as short text keys, and the key functions turn the enums into
    // them.
    s.units = lengthUnitKey(LengthUnit::Inch);
    s.gridStep = QStringLiteral("10");
    s.lastTool = viewToolKey(ViewTool::Measure);
    s.showGrid = true;
    s.showRulers = false;
    QVERIFY(writeViewerSettings(ini, s));
    const ViewerSettings back = readViewerSettings(ini);
    QCOMPARE(settingsLengthUnit(back), LengthUnit::Inch);
    QCOMPARE(settingsGridStepMm(back), 10);
    QCOMPARE(settingsViewTool(back), ViewTool::Measure);
    // showFingerBoxes was never changed, so it has to come back from the default and not from the
    // file.
    QVERIFY(back.showGrid && !back.showRulers && back.showFingerBoxes);
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The raw text is checked as well, because section and key names are what existing settings
    // files contain. Renaming one would pass the round trip above and still lose users' values.
    QVERIFY(text.contains("[Examiner]"));
    QVERIFY(text.contains("units=in"));
    QVERIFY(text.contains("grid_step=10"));
    QVERIFY(text.contains("last_tool=measure"));
    QVERIFY(!text.contains("show_finger_boxes"));  // unchanged, not written

    // Values that are not allowed give the defaults.
    ViewerSettings odd;
    odd.units = QStringLiteral("furlong");
    // 7 is a valid number but not one of the steps offered, so parsing alone is not enough.
    odd.gridStep = QStringLiteral("7");
    odd.lastTool = QStringLiteral("lasso");
    // The struct keeps the odd strings as they are. The fallback happens in these functions, so
    // callers should use them and not read the fields directly.
    QCOMPARE(settingsLengthUnit(odd), LengthUnit::Millimetre);
    QCOMPARE(settingsGridStepMm(odd), 5);
    QCOMPARE(settingsViewTool(odd), ViewTool::Pan);
}

QTEST_MAIN(ExaminerCoreTest)
#include "examiner_core_test.moc"
