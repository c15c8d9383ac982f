/*
 * Shows an opened transaction as a record list with fields and a preview, or as a fingerprint
 * card. openTransaction reads the file, fills the list and selects a first record; each selection,
 * from the list or the card, goes through the list's current item to showRecord, which updates the
 * field table, the card, the document and the preview. The field model and the card hold pointers
 * to file_, so both must be detached before it is replaced. Thumbnails and card prints are decoded
 * only when needed, and just one full picture, the selected record's, is kept.
 */
#include "ui/transaction_page.h"

#include <algorithm>

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/finger_segments.h"
#include "core/resolution.h"
#include "ui/messages.h"
#include "ui/tenprint_card_view.h"

using namespace lumora;

namespace lumora {

// The fields of one record, each cell made when the table asks for it: a
// record of millions of fields costs no more than the rows on the screen,
// and a value of millions of bytes shows its first kCellChars characters.
class TransactionFieldModel : public QAbstractTableModel {
public:
    static constexpr qsizetype kCellChars = 2000;

    explicit TransactionFieldModel(QObject *parent) : QAbstractTableModel(parent) {}

    // The file is not owned and must stay valid until the next call; a null file empties the
    // table. The cached row is dropped because the same row number now means another record's
    // field.
    void show(const TransactionFile *file, size_t record)
    {
        beginResetModel();
        file_ = file;
        record_ = record;
        cachedRow_ = -1;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || !file_ || record_ >= file_->recordCount())
            return 0;
        // Qt counts rows in int, so a larger field count is cut to the greatest int instead of
        // turning negative.
        return int(std::min<size_t>(file_->fieldCount(record_), size_t(INT_MAX)));
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        // The view asks for each cell and role separately. Remembering the last row lets the three
        // columns of one row share a single read of the file.
        if (index.row() != cachedRow_) {
            cached_ = file_->field(record_, size_t(index.row()), kCellChars);
            cachedRow_ = index.row();
        }
        switch (index.column()) {
        // Tag and name give no tooltip; only the value, which the column may cut off, offers its
        // text again there.
        case 0: return role == Qt::DisplayRole ? QVariant(cached_.tag) : QVariant();
        case 1: return role == Qt::DisplayRole ? QVariant(cached_.name) : QVariant();
        default: return cached_.value;
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *const kTitles[] = {"Field", "Name", "Value"};
        return section >= 0 && section < 3 ? QVariant(QString::fromLatin1(kTitles[section])) : QVariant();
    }

private:
    const TransactionFile *file_ = nullptr;
    size_t record_ = 0;
    mutable int cachedRow_ = -1;
    mutable TransactionFieldText cached_;
};

}  // namespace lumora

namespace {

constexpr int kThumbnailSide = 48;

// The order must match the header labels set in the constructor. ColumnCount has to stay last, as
// it serves as the number of columns, and Error just before it, as openTransaction skips the last
// column when fitting widths.
enum Column { Index, Type, Idc, Position, Size, Compression, Error, ColumnCount };

}  // namespace

TTransactionPage::TTransactionPage(ImageDocument *document, QWidget *parent) : QWidget(parent), document_(document)
{
    setObjectName(QStringLiteral("TabSheetTransaction"));
    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setWordWrap(true);
    SummaryLabel->setTextFormat(Qt::PlainText);

    RecordList = new QTreeWidget(this);
    RecordList->setObjectName(QStringLiteral("RecordList"));
    RecordList->setRootIsDecorated(false);
    // The view may take one row's height for all of them, which holds because openTransaction
    // gives every row the same size hint.
    RecordList->setUniformRowHeights(true);
    RecordList->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    RecordList->setColumnCount(ColumnCount);
    RecordList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Type"), QStringLiteral("IDC"),
                                 QStringLiteral("Position"), QStringLiteral("Size"), QStringLiteral("Compression"),
                                 QStringLiteral("Error")});

    fieldModel_ = new TransactionFieldModel(this);
    FieldTable = new QTableView(this);
    FieldTable->setObjectName(QStringLiteral("FieldTable"));
    FieldTable->setModel(fieldModel_);
    FieldTable->horizontalHeader()->setStretchLastSection(true);
    FieldTable->verticalHeader()->setVisible(false);
    // Rows of one height: the view never measures the rows it does not show.
    FieldTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FieldTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FieldTable->setWordWrap(false);

    PreviewLabel = new QLabel(this);
    PreviewLabel->setObjectName(QStringLiteral("PreviewLabel"));
    PreviewLabel->setAlignment(Qt::AlignCenter);
    PreviewLabel->setMinimumSize(64, 64);

    auto *lower = new QSplitter(Qt::Horizontal, this);
    lower->addWidget(FieldTable);
    lower->addWidget(PreviewLabel);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(RecordList);
    splitter->addWidget(lower);
    // The list or the card.
    CardView = new TTenPrintCardView(this);
    Views = new QStackedWidget(this);
    Views->addWidget(splitter);
    Views->addWidget(CardView);
    auto *bar = new QHBoxLayout;
    auto viewButton = [this, bar](const QString &caption, const char *name) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setCheckable(true);
        // Exclusive among the buttons of one parent, so checking one view button unchecks the
        // other.
        b->setAutoExclusive(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    ListViewButton = viewButton(QStringLiteral("Records"), "ListViewButton");
    CardViewButton = viewButton(QStringLiteral("Card"), "CardViewButton");
    // Checked before the toggled connections exist, so no slot runs; the stack already shows its
    // first widget, the list.
    ListViewButton->setChecked(true);
    CompareMarkedButton = new QPushButton(QStringLiteral("Compare marked"), this);
    CompareMarkedButton->setObjectName(QStringLiteral("CompareMarkedButton"));
    CompareMarkedButton->setToolTip(
        QStringLiteral("Ctrl+click two prints on the card, then compare them side by side"));
    CompareMarkedButton->setEnabled(false);
    bar->addSpacing(12);
    bar->addWidget(CompareMarkedButton);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SummaryLabel);
    layout->addLayout(bar);
    layout->addWidget(Views, 1);
    // A switch makes both buttons emit toggled, one with false; only the button being checked may
    // act.
    connect(ListViewButton, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            showCard(false);
    });
    connect(CardViewButton, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            showCard(true);
    });
    // The card sends only record numbers of zero or more, so the conversion to an unsigned index
    // is sound.
    connect(CardView, &TTenPrintCardView::recordClicked, this, [this](long record) { selectRecord(size_t(record)); });
    connect(CardView, &TTenPrintCardView::recordOpened, this, [this](long record) {
        // The selection runs to its end first, so the document already has this record's picture
        // when the request to view it goes out. If the record is current already, nothing is
        // loaded again.
        selectRecord(size_t(record));
        emit viewRecordRequested();
    });
    // setCard and clearMarks send this signal too, so the button is disabled again when another
    // transaction is opened.
    connect(CardView, &TTenPrintCardView::marksChanged, this,
            [this] { CompareMarkedButton->setEnabled(CardView->markedRecords().size() == 2); });
    connect(CompareMarkedButton, &QPushButton::clicked, this, [this] {
        const auto &marked = CardView->markedRecords();
        // The pair goes out in the order of marking, which is the order of the card's badges.
        if (marked.size() == 2)
            emit compareRecordsRequested(marked[0], marked[1]);
    });

    connect(RecordList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The item is null when the list loses its current row, as when it is cleared; the number
        // stored in the item is the record's index.
        if (item)
            showRecord(item->data(Index, Qt::UserRole).toULongLong());
    });
    connect(RecordList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { thumbnailsOfShownRows(); });
}

TTransactionPage::~TTransactionPage() = default;

bool TTransactionPage::openTransaction(const QString &name)
{
    // Read into a local first, so a file that cannot be read leaves the transaction on show
    // untouched.
    TransactionFile file;
    if (!file.open(name)) {
        MessageDlgEx(QStringLiteral("Unable to read the ANSI/NIST-ITL transaction\n") + name + QStringLiteral("\n") +
                         file.error(),
                     QMessageBox::Information, QMessageBox::Ok, this);
        return false;
    }
    // The model and the card let go of the old contents before file_ is overwritten; otherwise a
    // repaint or a table query could use an old record index on the new file.
    fieldModel_->show(nullptr, 0);
    CardView->setCard(nullptr, {});
    file_ = std::move(file);
    thumbnailTried_.assign(file_.recordCount(), false);
    // With the image null, pictureOf cannot hand out the old transaction's picture, even though
    // currentIndex_ keeps its value until the next selection.
    current_ = {};
    RecordList->clear();
    PreviewLabel->clear();
    SummaryLabel->setText(QStringLiteral("%1\n%2").arg(name, file_.summary()));
    document_->setTitle(name);

    QList<QTreeWidgetItem *> items;
    for (size_t i = 0; i < file_.recordCount(); ++i) {
        auto *item = new QTreeWidgetItem;
        // showRecord gets its index from here, not from the visible text.
        item->setData(Index, Qt::UserRole, qulonglong(i));
        // Every row as high as a thumbnail, whether or not it has one.
        item->setSizeHint(Index, QSize(kThumbnailSide + 40, kThumbnailSide + 6));
        item->setText(Index, QString::number(i));
        item->setText(Type, file_.typeText(i));
        item->setText(Idc, file_.idcText(i));
        item->setText(Position, file_.positionText(i));
        item->setText(Size, file_.sizeText(i));
        item->setText(Compression, file_.compressionText(i));
        const QString error = file_.errorText(i);
        item->setText(Error, error);
        item->setToolTip(Error, error);
        items.append(item);
    }
    // Added in one call, so the view handles a long list once and not record by record. The tree
    // takes ownership of the items.
    RecordList->addTopLevelItems(items);
    for (int c = 0; c < ColumnCount - 1; ++c)
        RecordList->resizeColumnToContents(c);
    thumbnailsOfShownRows();

    // The card's prints are decoded when it is shown.
    CardView->setCard(&file_, [this](long record) { return pictureOf(size_t(record)); });
    // Without places there is nothing to show, so the card cannot be chosen; if it was on show
    // from the previous transaction, the page goes back to the list.
    CardViewButton->setEnabled(!CardView->layout().empty());
    if (CardView->layout().empty())
        showCard(false);

    // The first image record, else the first record.
    size_t first = 0;
    // If records 0 and 1 hold no image and record 2 has a usable one, 2 is selected. When no
    // record qualifies, first stays 0.
    for (size_t i = 0; i < file_.recordCount(); ++i)
        if (file_.record(i).has_image && file_.record(i).status >= 0) {
            first = i;
            break;
        }
    // Selecting runs showRecord through the list's signal, so the fields, the preview and the
    // document are filled before this returns true.
    if (file_.recordCount() > 0)
        selectRecord(first);
    return true;
}

// Both bounds are inclusive and may lie outside the list: with 4 records, rows 0 to 9 are cut to 0
// to 3.
void TTransactionPage::makeThumbnails(int first, int last)
{
    for (int row = std::max(first, 0); row <= last && size_t(row) < thumbnailTried_.size(); ++row) {
        if (thumbnailTried_[size_t(row)])
            continue;
        // Marked before decoding, so a record whose thumbnail fails is not decoded again at every
        // scroll.
        thumbnailTried_[size_t(row)] = true;
        QTreeWidgetItem *item = RecordList->topLevelItem(row);
        QString error;
        const QImage thumbnail = file_.thumbnail(size_t(row), kThumbnailSide, &error);
        if (!thumbnail.isNull())
            item->setData(Index, Qt::DecorationRole, thumbnail);
        // Only an empty cell is filled, so an error found on reading the transaction is not
        // replaced by the thumbnail's.
        if (!error.isEmpty() && item->text(Error).isEmpty()) {
            item->setText(Error, error);
            item->setToolTip(Error, error);
        }
    }
}

void TTransactionPage::thumbnailsOfShownRows()
{
    // The scroll bar and the deferred timers can call this before a transaction is opened, when
    // there are no rows.
    if (thumbnailTried_.empty())
        return;
    // The rows in the list's view; before the page is shown, the first ten.
    const QRect view = RecordList->viewport()->rect();
    const QModelIndex top = RecordList->indexAt(view.topLeft());
    const QModelIndex bottom = RecordList->indexAt(view.bottomLeft());
    // indexAt gives an invalid index where there is no row, such as below the end of a short list,
    // hence the fallbacks.
    const int first = RecordList->isVisible() && top.isValid() ? top.row() : 0;
    const int last = RecordList->isVisible() && bottom.isValid() ? bottom.row() : first + 9;
    makeThumbnails(first, last);
}

// Answers from the kept picture for the selected record and decodes any other on each call. A
// record without an image, with a negative status or out of range gives an empty picture with no
// error text.
TransactionPicture TTransactionPage::pictureOf(size_t index) const
{
    if (index == currentIndex_ && !current_.image.isNull())
        return current_;
    if (index >= file_.recordCount() || !file_.record(index).has_image || file_.record(index).status < 0)
        return {};
    return file_.picture(index);
}

QImage TTransactionPage::recordPicture(size_t index) const { return pictureOf(index).image; }

// An index without a row is ignored. Selecting the row that is already current changes nothing, so
// showRecord does not run.
void TTransactionPage::selectRecord(size_t index)
{
    if (QTreeWidgetItem *item = RecordList->topLevelItem(int(index)))
        RecordList->setCurrentItem(item);
}

void TTransactionPage::showRecord(size_t index)
{
    if (index >= file_.recordCount())
        return;
    fieldModel_->show(&file_, index);
    FieldTable->resizeColumnToContents(0);
    FieldTable->resizeColumnToContents(1);

    // Only the selected record's picture is kept.
    currentIndex_ = index;
    // Needed before the call below: currentIndex_ already names the new record, so pictureOf would
    // take the previous record's picture still held here for the new one and return it.
    current_ = {};
    current_ = pictureOf(index);
    const TransactionPicture &picture = current_;
    const QString label = file_.recordLabel(index);
    CardView->setCurrentRecord(long(index));
    if (picture.image.isNull()) {
        // The picture stays; the status line says what is selected.
        QString text = label;
        // An error known from reading the file is already in the list's Error column; only one
        // first met while decoding is added.
        if (!picture.error.isEmpty() && file_.errorText(index).isEmpty())
            text += QStringLiteral(" (") + picture.error + QLatin1Char(')');
        document_->setStatusText(text);
        PreviewLabel->clear();
        return;
    }
    document_->setPicture(picture.image, PictureSource::TransactionRecord, picture.depthText,
                          label + QStringLiteral(" - Image info: width = %1, height = %2, depth = %3")
                                      .arg(picture.image.width())
                                      .arg(picture.image.height())
                                      .arg(picture.depthText),
                          PictureFacts{recordResolution(file_, index), recordFingerSegments(file_.data(), index)});
    showPreview();
}

// Checking the button emits toggled, which calls this again with the same value; the second
// setChecked changes nothing, so it ends there. The buttons and code can therefore both switch the
// view through here.
void TTransactionPage::showCard(bool card)
{
    Views->setCurrentWidget(card ? static_cast<QWidget *>(CardView) : Views->widget(0));
    (card ? CardViewButton : ListViewButton)->setChecked(true);
}

bool TTransactionPage::cardShown() const { return Views->currentWidget() == CardView; }

void TTransactionPage::showPreview()
{
    const QImage &picture = current_.image;
    if (picture.isNull()) {
        PreviewLabel->clear();
        return;
    }
    // The smaller of label and picture, so small pictures are not enlarged: 800 by 800 in a label
    // of 300 by 200 becomes 200 by 200, while 100 by 150 keeps its size. The floor of 1 by 1
    // avoids scaling to nothing.
    const QSize room = PreviewLabel->size().boundedTo(picture.size());
    PreviewLabel->setPixmap(QPixmap::fromImage(
        picture.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TTransactionPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!current_.image.isNull())
        showPreview();
    // Put off to the event loop, when the list has its new size and the rows in view can be told.
    // Passing this as context drops the call if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { thumbnailsOfShownRows(); });
}

void TTransactionPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Until the page is visible only the first ten rows are tried; showing it brings in the rows
    // really in view.
    QTimer::singleShot(0, this, [this] { thumbnailsOfShownRows(); });
}
