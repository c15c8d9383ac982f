// The "Transaction" page: the records of an ANSI/NIST-ITL transaction
// (type, IDC, position, size, compression, a thumbnail of each image, the
// error of a record that cannot be read) and the fields of the selected
// record. Selecting an image record makes its picture the document's, so the
// Image page, zoom, navigation, copy and Save work on it; the status line
// names the record. The page owns the transaction it shows.
#pragma once

#include <vector>

#include <QImage>
#include <QWidget>

#include "core/document.h"
#include "core/transaction.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class TTenPrintCardView;

namespace lumora {
class TransactionFieldModel;
}

class TTransactionPage : public QWidget {
    Q_OBJECT
public:
    TTransactionPage(lumora::ImageDocument *document, QWidget *parent);
    ~TTransactionPage() override;

    QLabel *SummaryLabel;
    QTreeWidget *RecordList;  // one row per record, its index in the file as data
    QTableView *FieldTable;   // the selected record's fields (made as they are shown)
    QLabel *PreviewLabel;     // the selected image, scaled to fit
    // The records as a list or as a ten-print card.
    QToolButton *ListViewButton, *CardViewButton;
    QPushButton *CompareMarkedButton;  // the two prints marked on the card
    QStackedWidget *Views;
    TTenPrintCardView *CardView;

    // Reads name and lists its records; the first image record becomes the
    // document's picture. False (after a message) when the file is no
    // transaction or cannot be read; what was shown stays then. Opening
    // costs the reading of the file: a record's thumbnail is made when its
    // row is first shown (within the thumbnail size limit), its picture when
    // it is selected (or the card or the compare view asks for it).
    bool openTransaction(const QString &name);

    const lumora::TransactionFile &transaction() const { return file_; }
    // The decoded picture of record index (null for records without one):
    // the selected record's as kept, another's decoded now.
    QImage recordPicture(size_t index) const;
    // Selects the record at index in the list (and shows it).
    void selectRecord(size_t index);
    // Makes the thumbnails of rows first to last that have none yet (the
    // rows shown call it).
    void makeThumbnails(int first, int last);
    // The card view instead of the list, or back.
    void showCard(bool card);
    bool cardShown() const;

signals:
    // A record is to be viewed on the Image page (double click on the card).
    void viewRecordRequested();
    // Two records go to the compare view.
    void compareRecordsRequested(long first, long second);

private:
    void showRecord(size_t index);
    void showPreview();
    void thumbnailsOfShownRows();
    lumora::TransactionPicture pictureOf(size_t index) const;

    lumora::ImageDocument *document_;
    lumora::TransactionFile file_;
    lumora::TransactionFieldModel *fieldModel_;
    std::vector<bool> thumbnailTried_;
    size_t currentIndex_ = 0;
    lumora::TransactionPicture current_;  // the selected record's

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
