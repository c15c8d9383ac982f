// The card view of a fingerprint transaction (core/tenprint_card.h drawn):
// each place labelled with its finger position, every print at one common
// scale in millimetres, empty places for missing fingers and the error of a
// damaged record in its place. A click views a print, Ctrl+click marks up to
// two for the compare view, a double click opens one on the Image page.
#pragma once

#include <vector>

#include <QPixmap>
#include <QWidget>

#include "core/tenprint_card.h"
#include "core/transaction.h"

class TTenPrintCardView : public QWidget {
    Q_OBJECT
public:
    explicit TTenPrintCardView(QWidget *parent);

    // The transaction and its decoded pictures (by record index); both stay
    // owned by the caller and must outlive the next setCard.
    void setCard(const lumora::TransactionFile *file, const std::vector<lumora::TransactionPicture> *pictures);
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

    const lumora::TransactionFile *file_ = nullptr;
    const std::vector<lumora::TransactionPicture> *pictures_ = nullptr;
    lumora::CardLayout layout_;
    double scale_ = 0;
    std::vector<QPixmap> scaled_;  // per place, at the current scale
    long current_ = -1;
    std::vector<long> marked_;
};
