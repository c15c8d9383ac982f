// The Transaction page: an ANSI/NIST-ITL transaction opened like any file
// lists its records with thumbnails and errors, and each image record
// selected becomes the document's picture (the Image page's, for zoom, copy
// and Save), against the library's decode and the synthetic source.
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "app_testing.h"
#include "core/raster.h"
#include "fingerprint.h"
#include "nist/transaction.h"
#include "ui/transaction_page.h"

using namespace lumora;
using namespace lumora::testing;

class TransactionPageTest : public QObject {
    Q_OBJECT
private slots:
    void tenPrint();
    void damaged();
    void notATransaction();

private:
    QTemporaryDir dir_;
};

static QString fixture(const char *name)
{
    return QStringLiteral(LUMORA_TEST_DATA_DIR "/nist/") + QLatin1String(name);
}

// The library's planar decode of a record as a 24-bit picture.
static QImage libraryPicture(const QString &name, size_t index)
{
    imagelib::nist::Transaction t;
    if (imagelib::nist::read_transaction_file(QFile::encodeName(name).toStdString(), t) != NIST_OK)
        return {};
    imagelib::nist::Picture p;
    if (imagelib::nist::decode_record(t, index, p) != NIST_OK)
        return {};
    return planesToImage(p.width, p.height, p.planes.data());
}

static QImage rgb(const QImage &image) { return image.convertToFormat(QImage::Format_RGB888); }

void TransactionPageTest::tenPrint()
{
    MessageRecorder messages;
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TTransactionPage *page = form->TabSheetTransaction;
    QVERIFY(!form->isPageVisible(page));
    const QString name = fixture("tenprint.eft");
    form->TabSheetImage->OpenFile(name);
    QVERIFY(messages.messages.empty());
    QVERIFY(form->isPageVisible(page));
    QCOMPARE(form->LumoraPageControl->currentWidget(), page);

    // Type-1, Type-2 and fifteen Type-4 records, each image with its thumbnail.
    QCOMPARE(page->RecordList->topLevelItemCount(), 17);
    int thumbnails = 0;
    for (int i = 0; i < 17; ++i) {
        const QTreeWidgetItem *item = page->RecordList->topLevelItem(i);
        QCOMPARE(item->text(1), i == 0 ? QStringLiteral("Type-1") : i == 1 ? QStringLiteral("Type-2")
                                                                            : QStringLiteral("Type-4"));
        QVERIFY(item->text(6).isEmpty());
        thumbnails += !item->icon(0).isNull();
    }
    QCOMPARE(thumbnails, 15);
    QCOMPARE(page->RecordList->topLevelItem(2)->text(5), QStringLiteral("WSQ"));
    QCOMPARE(page->RecordList->topLevelItem(2)->text(4), QStringLiteral("64 x 64"));

    // The first image is shown at once.
    QCOMPARE(page->RecordList->currentItem(), page->RecordList->topLevelItem(2));
    QVERIFY(form->Document->hasPicture());

    for (int i = 2; i < 17; ++i) {
        page->selectRecord(size_t(i));
        const QImage expected = libraryPicture(name, size_t(i));
        QVERIFY(!expected.isNull());
        QCOMPARE(rgb(form->Document->picture()), rgb(expected));
        QVERIFY(form->TabSheetImage->outputImageHasPicture());
        QVERIFY(form->Document->statusText().startsWith(QStringLiteral("Record %1: Type-4").arg(i)));
        QVERIFY(page->FieldTable->rowCount() >= 9);
        QCOMPARE(page->FieldTable->item(0, 0)->text(), QStringLiteral("4.001"));
        QCOMPARE(page->FieldTable->item(0, 1)->text(), QStringLiteral("LEN"));
    }
    // The uncompressed record holds the synthetic print exactly.
    const std::vector<uint8_t> print = lumora::tools::make_fingerprint(80, 48, 15);
    QCOMPARE(rgb(form->Document->picture()), rgb(grayToPicture(print, 80, 48)));
    QCOMPARE(form->LumoraPageControl->currentWidget(), page);

    // Save works on the record as on any picture.
    const QString saved = dir_.filePath(QStringLiteral("record16.png"));
    form->TabSheetImage->SaveFile(saved, outputFormByName(QStringLiteral("png"))->code);
    QVERIFY(messages.messages.empty());
    QCOMPARE(rgb(QImage(saved)), rgb(grayToPicture(print, 80, 48)));

    // A text record: its fields, the picture stays.
    page->selectRecord(1);
    QVERIFY(page->FieldTable->rowCount() > 2);
    QCOMPARE(page->FieldTable->item(0, 0)->text(), QStringLiteral("2.001"));
    QVERIFY(form->Document->statusText().startsWith(QStringLiteral("Record 1: Type-2")));
    QVERIFY(form->Document->hasPicture());
}

void TransactionPageTest::damaged()
{
    MessageRecorder messages;
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TTransactionPage *page = form->TabSheetTransaction;
    form->TabSheetImage->OpenFile(fixture("damaged_size.eft"));
    QVERIFY(messages.messages.empty());
    QCOMPARE(page->RecordList->topLevelItemCount(), 5);
    // Record 3's uncompressed data is short; the images around it are read.
    QVERIFY(page->RecordList->topLevelItem(3)->text(6).contains(QStringLiteral("DATA holds 576")));
    QVERIFY(page->RecordList->topLevelItem(3)->icon(0).isNull());
    QVERIFY(!page->RecordList->topLevelItem(2)->icon(0).isNull());
    QVERIFY(!page->RecordList->topLevelItem(4)->icon(0).isNull());
    QVERIFY(page->SummaryLabel->text().contains(QStringLiteral("1 damaged")));
    page->selectRecord(3);
    QVERIFY(form->Document->statusText().contains(QStringLiteral("DATA holds 576")));
    page->selectRecord(4);
    QCOMPARE(rgb(form->Document->picture()), rgb(libraryPicture(fixture("damaged_size.eft"), 4)));
}

void TransactionPageTest::notATransaction()
{
    MessageRecorder messages;
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    const QString name = dir_.filePath(QStringLiteral("plain.eft"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a transaction at all");
    file.close();
    form->TabSheetImage->OpenFile(name);
    QCOMPARE(messages.messages.size(), size_t(1));
    QVERIFY(messages.messages[0].text.contains(QStringLiteral("not an ANSI/NIST-ITL transaction")));
    QVERIFY(!form->isPageVisible(form->TabSheetTransaction));
}

QTEST_MAIN(TransactionPageTest)
#include "transaction_page_test.moc"
