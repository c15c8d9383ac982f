// The Transaction page: an ANSI/NIST-ITL transaction opened like any file
// lists its records with thumbnails and errors, and each image record
// selected becomes the document's picture (the Image page's, for zoom, copy
// and Save), against the library's decode and the synthetic source.
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "app_testing.h"
#include "bombs.h"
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
    void openingCostsTheFile();
    void hugeFieldsAndRecords();

private:
    QTemporaryDir dir_;
};

static QString fixture(const char *name) { return QStringLiteral(LUMORA_TEST_DATA_DIR "/nist/") + QLatin1String(name); }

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

static QString cell(TTransactionPage *page, int row, int column)
{
    return page->FieldTable->model()->index(row, column).data().toString();
}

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

    // Type-1, Type-2 and fifteen Type-4 records, each image with its thumbnail
    // (made as its row is shown).
    QCOMPARE(page->RecordList->topLevelItemCount(), 17);
    page->makeThumbnails(0, 16);
    int thumbnails = 0;
    for (int i = 0; i < 17; ++i) {
        const QTreeWidgetItem *item = page->RecordList->topLevelItem(i);
        QCOMPARE(item->text(1), i == 0   ? QStringLiteral("Type-1")
                                : i == 1 ? QStringLiteral("Type-2")
                                         : QStringLiteral("Type-4"));
        QVERIFY(item->text(6).isEmpty());
        thumbnails += !item->data(0, Qt::DecorationRole).isNull();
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
        QVERIFY(page->FieldTable->model()->rowCount() >= 9);
        QCOMPARE(cell(page, 0, 0), QStringLiteral("4.001"));
        QCOMPARE(cell(page, 0, 1), QStringLiteral("LEN"));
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
    QVERIFY(page->FieldTable->model()->rowCount() > 2);
    QCOMPARE(cell(page, 0, 0), QStringLiteral("2.001"));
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
    page->makeThumbnails(0, 4);
    QVERIFY(page->RecordList->topLevelItem(3)->data(0, Qt::DecorationRole).isNull());
    QVERIFY(!page->RecordList->topLevelItem(2)->data(0, Qt::DecorationRole).isNull());
    QVERIFY(!page->RecordList->topLevelItem(4)->data(0, Qt::DecorationRole).isNull());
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

static QString saved(const QTemporaryDir &dir, const char *name, const std::vector<uint8_t> &bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return path;
}

static int rowsWithThumbnails(TTransactionPage *page)
{
    int n = 0;
    for (int i = 0; i < page->RecordList->topLevelItemCount(); ++i)
        n += !page->RecordList->topLevelItem(i)->data(0, Qt::DecorationRole).isNull();
    return n;
}

// Opening decodes only what is shown: two hundred records of 1200 x 1200
// pixels from a few hundred bytes each get their thumbnails as their rows
// are shown, not all at once; a big WSQ record gets its thumbnail from its
// reduced picture, and its whole picture when it is selected.
void TransactionPageTest::openingCostsTheFile()
{
    namespace hostile = lumora::bombs::nist;
    MessageRecorder messages;
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TTransactionPage *page = form->TabSheetTransaction;
    form->TabSheetImage->OpenFile(
        saved(dir_, "flat.eft", hostile::wsq_records(lumora::bombs::wsq_flat(1200, 1200), 1200, 1200, 200)));
    QVERIFY(messages.messages.empty());
    QCOMPARE(page->RecordList->topLevelItemCount(), 201);
    const int shown = rowsWithThumbnails(page);
    QVERIFY(shown > 0);
    QVERIFY2(shown < 50, qPrintable(QString::number(shown)));
    page->makeThumbnails(150, 152);
    QCOMPARE(rowsWithThumbnails(page), shown + 3);

    // 2900 x 2900 is above 2^23 pixels, but a WSQ thumbnail decodes only the
    // reduced picture that covers it (91 x 91 here).
    form->TabSheetImage->OpenFile(
        saved(dir_, "big.eft", hostile::wsq_records(lumora::bombs::wsq_flat(2900, 2900), 2900, 2900, 1)));
    page->makeThumbnails(0, 1);
    QCOMPARE(rowsWithThumbnails(page), 1);
    QVERIFY(page->RecordList->topLevelItem(1)->text(6).isEmpty());
    QCOMPARE(page->recordPicture(1).size(), QSize(2900, 2900));
}

// A field of two million separators shows its first characters; a record of
// four hundred thousand fields lists them all.
void TransactionPageTest::hugeFieldsAndRecords()
{
    namespace hostile = lumora::bombs::nist;
    MessageRecorder messages;
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TTransactionPage *page = form->TabSheetTransaction;
    form->TabSheetImage->OpenFile(saved(dir_, "rs.eft", hostile::field_of_separators(2000000, 0x1E)));
    page->selectRecord(1);
    QCOMPARE(page->FieldTable->model()->rowCount(), 3);
    const QString value = cell(page, 2, 2);
    QVERIFY(value.startsWith(QStringLiteral(" |  | ")));
    QVERIFY(value.endsWith(QStringLiteral("...")));
    QVERIFY(value.size() <= 2003);

    form->TabSheetImage->OpenFile(saved(dir_, "fields.eft", hostile::many_fields(400000)));
    page->selectRecord(1);
    QCOMPARE(page->FieldTable->model()->rowCount(), 400002);
    QCOMPARE(cell(page, 400001, 0), QStringLiteral("2.003"));
}

QTEST_MAIN(TransactionPageTest)
#include "transaction_page_test.moc"
