// What the viewer's Transaction page costs on a transaction: the window opens
// FILE as a person would (File > Open), is shown, and every record is
// selected in turn (its fields listed, its picture decoded, the rows shown
// get their thumbnails). Run it under /usr/bin/time -v for the peak memory;
// it prints the records and the time the opening and the selections took.
//   QT_QPA_PLATFORM=offscreen transaction_page_cost FILE [MAX_SELECTIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QTreeWidget>

#include "ui/image_page.h"
#include "ui/main_form.h"
#include "ui/transaction_page.h"

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: transaction_page_cost FILE [MAX_SELECTIONS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    StartOptions options;
    options.iniFileName = QDir::temp().filePath(QStringLiteral("transaction_page_cost.ini"));
    TLumoraMainForm form(options);
    form.resize(1200, 900);
    form.show();
    QApplication::processEvents();
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    form.TabSheetImage->OpenFile(QString::fromLocal8Bit(argv[1]));
    QApplication::processEvents();
    const auto t1 = Clock::now();
    TTransactionPage *page = form.TabSheetTransaction;
    const size_t records = page->transaction().recordCount();
    const size_t selections = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : records;
    for (size_t i = 0; i < records && i < selections; ++i) {
        page->selectRecord(i);
        page->RecordList->scrollToItem(page->RecordList->topLevelItem(int(i)));
        QApplication::processEvents();
    }
    const auto t2 = Clock::now();
    std::printf("%zu records: opened in %.3f s, %zu selected in %.3f s\n", records,
                std::chrono::duration<double>(t1 - t0).count(), std::min(records, selections),
                std::chrono::duration<double>(t2 - t1).count());
    return 0;
}
