// Start-up and close: the settings file, the pages and the command line.
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app_testing.h"
#include "ui/menu_page.h"

using namespace lumora::testing;

// Starts the main form on a settings file or a list of picture paths, then checks what it shows
// and what closing it leaves on disk. The data-driven test writes its own ini file, builds the
// form, may toggle the zoom toolbar, closes the form and compares the file byte for byte. The
// other two tests build a form without showing it and read the state of its pages, menus and zoom
// controls directly. Each run has its own temporary directory and form, so nothing carries over
// from one to the next.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void settingsAtStartAndClose_data();
    void settingsAtStartAndClose();
    void pagesAndMenusAtStart();
    void commandLineOpensFirstArgument();
};

// Gives an empty array when the file can't be opened, so a missing file and an empty one look
// alike here. The caller therefore checks for existence separately.
static QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void StartupTest::settingsAtStartAndClose_data()
{
    QTest::addColumn<QByteArray>("ini");  // empty: no settings file
    QTest::addColumn<bool>("zoomPanel");
    QTest::addColumn<bool>("menuTab");
    QTest::addColumn<bool>("toggleZoomToolbar");  // click the View menu item before closing
    QTest::addColumn<QByteArray>("afterClose");   // empty: no file exists afterwards
    QTest::newRow("no file, nothing changed: none created") << QByteArray() << false << false << false << QByteArray();
    QTest::newRow("no file, toolbar switched on")
        << QByteArray() << false << false << true << QByteArray("[Show]\nshow_zoom_toolbar=1\n");
    // Used both as the input and as the expected result: with no setting changed, closing must
    // leave these bytes as they were.
    const QByteArray both("[Show]\nshow_zoom_toolbar=1\n[Converter]\ndebug_Lumora=1\n");
    QTest::newRow("toolbar and debug on, unchanged: file untouched") << both << true << true << false << both;
    QTest::newRow("toolbar switched off: 0 stored, debug kept")
        << both << true << true << true << QByteArray("[Show]\nshow_zoom_toolbar=0\n[Converter]\ndebug_Lumora=1\n");
    // Just the text 1 counts as on, so "yes" and "true" start with the panel and the Menu page
    // hidden. As nothing is toggled, the odd values must also survive the close unrewritten.
    QTest::newRow("values not 1 read as false")
        << QByteArray("[Show]\nshow_zoom_toolbar=yes\n[Converter]\ndebug_Lumora=true\n") << false << false << false
        << QByteArray("[Show]\nshow_zoom_toolbar=yes\n[Converter]\ndebug_Lumora=true\n");
}

void StartupTest::settingsAtStartAndClose()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, toggleZoomToolbar);
    QFETCH(QByteArray, afterClose);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lumora.ini"));
    if (!ini.isEmpty()) {
        // The inner scope matters: leaving it destroys the QFile, which flushes and closes it
        // before the form reads the settings.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    auto form = makeForm(name);
    // isVisible() is true for a child only once its window is shown, so the panel checks below
    // need this call.
    form->show();
    // QTEST compares with the named column of the current data row, which is why zoomPanel and
    // menuTab are not fetched above. One debug setting drives both the Menu page and DebugMode,
    // hence the shared menuTab column.
    QTEST(form->MenuZoomToolbar->isChecked(), "zoomPanel");
    QTEST(form->TabSheetImage->ZoomPanel->isVisible(), "zoomPanel");
    QTEST(form->isPageVisible(form->TabSheetMenu), "menuTab");
    QTEST(form->DebugMode, "menuTab");
    if (toggleZoomToolbar) {
        form->MenuZoomToolbar->trigger();
        QCOMPARE(form->TabSheetImage->ZoomPanel->isVisible(), form->MenuZoomToolbar->isChecked());
    }
    // The form object is still alive when the file is read back, so the settings must have been
    // stored by close() itself and not by the destructor.
    QVERIFY(form->close());
    QCOMPARE(QFile::exists(name), !afterClose.isEmpty());
    QCOMPARE(readAll(name), afterClose);
}

void StartupTest::pagesAndMenusAtStart()
{
    QTemporaryDir dir;
    // The ini path lies in a subdirectory that was never created, so the form has to start from
    // its defaults.
    auto form = makeForm(dir.filePath(QStringLiteral("none/lumora.ini")));
    QCOMPARE(form->windowTitle(), QStringLiteral("Veltrano Lumora"));
    QCOMPARE(form->LumoraPageControl->currentWidget(), form->TabSheetImage);
    QTabWidget *tabs = form->LumoraPageControl;
    QStringList visible;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            visible.append(tabs->tabText(i));
    QCOMPARE(visible, QStringList{QStringLiteral("Image")});
    // Hidden pages keep their place in the tab widget, so this second list fixes the order of all
    // seven, while the first holds just the visible one.
    QStringList all;
    for (int i = 0; i < tabs->count(); ++i)
        all.append(tabs->tabText(i));
    QCOMPARE(all, (QStringList{"Menu", "Image", "Converter", "NIST Type-8 image", "About", "Transaction", "Compare"}));
    QVERIFY(!form->TabSheetMenu->SaveButton->isEnabled());
    QCOMPARE(form->TabSheetImage->ZoomFactor, 1.3);
    QCOMPARE(form->TabSheetImage->ZoomEdit->text(), QStringLiteral("1.3"));
    QCOMPARE(form->TabSheetImage->ZoomTrackBar->value(), 3);
    // The form is never shown here, so isVisible() would be false for any child. isVisibleTo()
    // asks instead whether the edit would appear if the panel did.
    QVERIFY(!form->TabSheetImage->ZoomEdit->isVisibleTo(form->TabSheetImage->ZoomPanel));
    // Controls are found by their names.
    for (const char *name : {"BottomStatusBar", "ZoomTrackBar", "ProcessedImageScrollBox", "OutputImage", "ZoomPanel",
                             "MoreLessCornerButton", "MenuMain"})
        QVERIFY2(form->findChild<QObject *>(QLatin1String(name)), name);
    // popup() returns at once, unlike exec(), and emits aboutToShow first, so the item is checked
    // in the state a user would see.
    form->MenuFile->popup(QPoint(0, 0));
    QVERIFY(!form->MenuSaveImage->isEnabled());
    form->MenuFile->hide();
    // The zoom panel's More / Less states.
    form->TabSheetImage->MoreLessCornerButton->click();
    QCOMPARE(form->TabSheetImage->ZoomPanel->height(), 168);
    QCOMPARE(form->TabSheetImage->MoreLessCornerButton->text(), QStringLiteral("Less"));
    QVERIFY(form->TabSheetImage->ZoomEdit->isVisibleTo(form->TabSheetImage->ZoomPanel));
    form->TabSheetImage->MoreLessCornerButton->click();
    QCOMPARE(form->TabSheetImage->ZoomPanel->height(), 120);
    QCOMPARE(form->TabSheetImage->MoreLessCornerButton->toolTip(), QStringLiteral("Open zoom settings"));
}

void StartupTest::commandLineOpensFirstArgument()
{
    QTemporaryDir dir;
    const QString first = writePicture(dir, QStringLiteral("first.png"), testPicture(40, 30));
    const QString second = writePicture(dir, QStringLiteral("second.png"), testPicture(50, 50));
    // The two pictures differ in width, 40 against 50, so the width check below tells which
    // argument was opened.
    auto form = makeForm(dir.filePath(QStringLiteral("lumora.ini")), {first, second});
    QCOMPARE(form->windowTitle(), QStringLiteral("first.png - Veltrano Lumora"));
    QCOMPARE(form->Document->picture().width(), 40);
    QVERIFY(form->TabSheetMenu->SaveButton->isEnabled());
    // The open-dialog history is not touched: navigation does nothing.
    QVERIFY(form->Document->navigation().currentDirectory().isEmpty());
    QTest::keyClick(form.get(), Qt::Key_Right);
    QCOMPARE(form->Document->fileName(), first);
    form->MenuFile->popup(QPoint(0, 0));
    QVERIFY(form->MenuSaveImage->isEnabled());
    form->MenuFile->hide();
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
