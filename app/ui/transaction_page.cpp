#include "ui/transaction_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/finger_segments.h"
#include "core/resolution.h"
#include "ui/messages.h"
#include "ui/tenprint_card_view.h"

using namespace lumora;

namespace {

constexpr int kThumbnailSide = 48;

enum Column { Index, Type, Idc, Position, Size, Compression, Error, ColumnCount };

}  // namespace

TTransactionPage::TTransactionPage(ImageDocument *document, QWidget *parent)
    : QWidget(parent), document_(document)
{
    setObjectName(QStringLiteral("TabSheetTransaction"));
    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setWordWrap(true);
    SummaryLabel->setTextFormat(Qt::PlainText);

    RecordList = new QTreeWidget(this);
    RecordList->setObjectName(QStringLiteral("RecordList"));
    RecordList->setRootIsDecorated(false);
    RecordList->setUniformRowHeights(true);
    RecordList->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    RecordList->setColumnCount(ColumnCount);
    RecordList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Type"), QStringLiteral("IDC"),
                                 QStringLiteral("Position"), QStringLiteral("Size"),
                                 QStringLiteral("Compression"), QStringLiteral("Error")});

    FieldTable = new QTableWidget(0, 3, this);
    FieldTable->setObjectName(QStringLiteral("FieldTable"));
    FieldTable->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Name"), QStringLiteral("Value")});
    FieldTable->horizontalHeader()->setStretchLastSection(true);
    FieldTable->verticalHeader()->setVisible(false);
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
        b->setAutoExclusive(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    ListViewButton = viewButton(QStringLiteral("Records"), "ListViewButton");
    CardViewButton = viewButton(QStringLiteral("Card"), "CardViewButton");
    ListViewButton->setChecked(true);
    CompareMarkedButton = new QPushButton(QStringLiteral("Compare marked"), this);
    CompareMarkedButton->setObjectName(QStringLiteral("CompareMarkedButton"));
    CompareMarkedButton->setToolTip(QStringLiteral("Ctrl+click two prints on the card, then compare them side by side"));
    CompareMarkedButton->setEnabled(false);
    bar->addSpacing(12);
    bar->addWidget(CompareMarkedButton);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SummaryLabel);
    layout->addLayout(bar);
    layout->addWidget(Views, 1);
    connect(ListViewButton, &QToolButton::toggled, this, [this](bool on) { if (on) showCard(false); });
    connect(CardViewButton, &QToolButton::toggled, this, [this](bool on) { if (on) showCard(true); });
    connect(CardView, &TTenPrintCardView::recordClicked, this, [this](long record) { selectRecord(size_t(record)); });
    connect(CardView, &TTenPrintCardView::recordOpened, this, [this](long record) {
        selectRecord(size_t(record));
        emit viewRecordRequested();
    });
    connect(CardView, &TTenPrintCardView::marksChanged, this,
            [this] { CompareMarkedButton->setEnabled(CardView->markedRecords().size() == 2); });
    connect(CompareMarkedButton, &QPushButton::clicked, this, [this] {
        const auto &marked = CardView->markedRecords();
        if (marked.size() == 2)
            emit compareRecordsRequested(marked[0], marked[1]);
    });

    connect(RecordList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            showRecord(item->data(Index, Qt::UserRole).toULongLong());
    });
}

bool TTransactionPage::openTransaction(const QString &name)
{
    TransactionFile file;
    if (!file.open(name)) {
        MessageDlgEx(QStringLiteral("Unable to read the ANSI/NIST-ITL transaction\n") + name +
                         QStringLiteral("\n") + file.error(),
                     QMessageBox::Information, QMessageBox::Ok, this);
        return false;
    }
    file_ = std::move(file);
    pictures_.assign(file_.recordCount(), {});
    RecordList->clear();
    FieldTable->setRowCount(0);
    PreviewLabel->clear();
    SummaryLabel->setText(QStringLiteral("%1\n%2").arg(name, file_.summary()));
    document_->setTitle(name);

    for (size_t i = 0; i < file_.recordCount(); ++i) {
        auto *item = new QTreeWidgetItem(RecordList);
        item->setData(Index, Qt::UserRole, qulonglong(i));
        // Every row as high as a thumbnail, whether or not it has one.
        item->setSizeHint(Index, QSize(kThumbnailSide + 40, kThumbnailSide + 6));
        item->setText(Index, QString::number(i));
        item->setText(Type, file_.typeText(i));
        item->setText(Idc, file_.idcText(i));
        item->setText(Position, file_.positionText(i));
        item->setText(Size, file_.sizeText(i));
        item->setText(Compression, file_.compressionText(i));
        QString error = file_.errorText(i);
        if (error.isEmpty() && file_.record(i).has_image) {
            pictures_[i] = file_.picture(i);
            error = pictures_[i].error;
        }
        item->setText(Error, error);
        item->setToolTip(Error, error);
        const QImage &picture = pictures_[i].image;
        if (!picture.isNull())
            item->setIcon(Index, QIcon(QPixmap::fromImage(picture.scaled(
                                     kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    }
    for (int c = 0; c < ColumnCount - 1; ++c)
        RecordList->resizeColumnToContents(c);

    CardView->setCard(&file_, &pictures_);
    CardViewButton->setEnabled(!CardView->layout().empty());
    if (CardView->layout().empty())
        showCard(false);

    // The first image that can be shown, else the first record.
    size_t first = 0;
    for (size_t i = 0; i < pictures_.size(); ++i)
        if (!pictures_[i].image.isNull()) {
            first = i;
            break;
        }
    if (file_.recordCount() > 0)
        selectRecord(first);
    return true;
}

void TTransactionPage::selectRecord(size_t index)
{
    if (QTreeWidgetItem *item = RecordList->topLevelItem(int(index)))
        RecordList->setCurrentItem(item);
}

void TTransactionPage::showRecord(size_t index)
{
    if (index >= file_.recordCount())
        return;
    const QList<TransactionFieldText> fields = file_.fields(index);
    FieldTable->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        const TransactionFieldText &f = fields[row];
        FieldTable->setItem(row, 0, new QTableWidgetItem(f.tag));
        FieldTable->setItem(row, 1, new QTableWidgetItem(f.name));
        auto *value = new QTableWidgetItem(f.value);
        value->setToolTip(f.value);
        FieldTable->setItem(row, 2, value);
    }
    FieldTable->resizeColumnToContents(0);
    FieldTable->resizeColumnToContents(1);

    const TransactionPicture &picture = pictures_[index];
    const QString label = file_.recordLabel(index);
    CardView->setCurrentRecord(long(index));
    if (picture.image.isNull()) {
        // The picture stays; the status line says what is selected.
        QString text = label;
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

void TTransactionPage::showCard(bool card)
{
    Views->setCurrentWidget(card ? static_cast<QWidget *>(CardView) : Views->widget(0));
    (card ? CardViewButton : ListViewButton)->setChecked(true);
}

bool TTransactionPage::cardShown() const { return Views->currentWidget() == CardView; }

void TTransactionPage::showPreview()
{
    const QTreeWidgetItem *item = RecordList->currentItem();
    const QImage &picture = pictures_[item ? item->data(Index, Qt::UserRole).toULongLong() : 0].image;
    if (picture.isNull()) {
        PreviewLabel->clear();
        return;
    }
    const QSize room = PreviewLabel->size().boundedTo(picture.size());
    PreviewLabel->setPixmap(QPixmap::fromImage(
        picture.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TTransactionPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!pictures_.empty())
        showPreview();
}
