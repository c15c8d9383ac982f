// The card view of a fingerprint transaction (core/tenprint_card.h drawn):
// each place labelled with its finger position, every print at one common
// scale in millimetres, empty places for missing fingers and the error of a
// damaged record in its place. A click views a print, Ctrl+click marks up to
// two for the compare view, a double click opens one on the Image page.
#pragma once

#include <functional>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "core/tenprint_card.h"
#include "core/transaction.h"

class TTenPrintCardView : public QWidget {
    Q_OBJECT
public:
    explicit TTenPrintCardView(QWidget *parent);

    // Where the prints come from: a record's decoded picture.
    using PictureSource = std::function<lumora::TransactionPicture(long record)>;
    // The transaction (owned by the caller, outliving the next setCard) and
    // the source of its pictures, asked for the card's prints when the card
    // is first drawn.
    void setCard(const lumora::TransactionFile *file, PictureSource pictures);
    const lumora::CardLayout &layout() const { return layout_; }
    // Screen pixels per millimetre of the card as drawn.
    double scale() const { return scale_; }
    // Where a place's box lies on the widget.
    QRectF placeRect(int place) const;
    void setCurrentRecord(long record);
    const std::vector<long> &markedRecords() const { return marked_; }
    void clearMarks();
    void toggleMark(long record);

signals:
    void recordClicked(long record);
    void recordOpened(long record);
    void marksChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int placeAt(QPointF point) const;
    QPointF origin() const;

    void loadPrints();

    const lumora::TransactionFile *file_ = nullptr;
    PictureSource pictures_;
    lumora::CardLayout layout_;
    double scale_ = 0;
    bool loaded_ = false;
    std::vector<QImage> prints_;   // per place, at most kPrintSide pixels a side
    std::vector<QString> errors_;  // per place, why its picture could not be decoded
    std::vector<QPixmap> scaled_;  // per place, at the current scale
    long current_ = -1;
    std::vector<long> marked_;
};
