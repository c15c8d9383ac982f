/*
 * Builds the page that shows the document's picture, with a status bar below and a zoom panel
 * floating above it, and carries the open, save, zoom and folder stepping commands. Opening and
 * stepping both end in OpenFile, which hands the name to the document or passes a transaction on
 * by signal; showDocumentPicture then puts a picture into the view. The save commands share
 * savePicture_, an optional replacement for the document's own picture, which must be set or
 * cleared before SaveFile runs. The zoom field and the slider both write ZoomFactor, and two busy
 * flags stop each from answering the other's update.
 */
#include "ui/image_page.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/file_names.h"
#include "core/formats.h"
#include "core/view_math.h"
#include "ui/exam_view.h"
#include "ui/file_dialogs.h"
#include "ui/image_view.h"
#include "ui/key_map.h"
#include "ui/key_preview.h"
#include "ui/messages.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;

namespace {

// The zoom panel's icons: drawn, so that no artwork files are needed.
QIcon drawnIcon(int kind)
{
    // The 24 by 24 canvas matches the icon size set on the tool buttons; the coordinates below are
    // pixels on it, so a change of size means redrawing each case.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    switch (kind) {
    case 0:  // fit: a frame with corner arrows
        p.drawRect(4, 6, 16, 12);
        p.drawLine(7, 9, 10, 9);
        p.drawLine(7, 9, 7, 12);
        p.drawLine(17, 15, 14, 15);
        p.drawLine(17, 15, 17, 12);
        break;
    case 1:  // zoom in
    case 2:  // zoom out
        p.drawEllipse(3, 3, 13, 13);
        p.drawLine(15, 15, 21, 21);
        p.drawLine(6, 9, 13, 9);
        // Both zoom icons share the lens, the handle and the horizontal bar, which alone reads as
        // a minus; the vertical bar turns it into a plus.
        if (kind == 1)
            p.drawLine(9, 6, 9, 13);
        break;
    default: {  // own size: "1:1"
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    }
    return QIcon(pixmap);
}

}  // namespace

QIcon TImagePage::arrowGlyph(bool up)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 40, 40));
    p.setPen(Qt::NoPen);
    QPainterPath path;
    // Pixmap y grows downwards, so the upward arrow has its base at y 9 and its tip at y 3. The
    // path needs no closing line, because filling closes it.
    if (up) {
        path.moveTo(1, 9);
        path.lineTo(11, 9);
        path.lineTo(6, 3);
    } else {
        path.moveTo(1, 3);
        path.lineTo(11, 3);
        path.lineTo(6, 9);
    }
    p.drawPath(path);
    return QIcon(pixmap);
}

TImagePage::TImagePage(ImageDocument *document, TFileDialogs *dialogs, TWSQpropertiesForm *wsqProperties,
                       TKeyPreview *keyPreview, QWidget *parent)
    : QWidget(parent), document_(document), dialogs_(dialogs), wsqProperties_(wsqProperties), keyPreview_(keyPreview)
{
    setObjectName(QStringLiteral("TabSheetImage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // One object under two names: ExamView gives access to the examiner functions,
    // ProcessedImageScrollBox to those of the plain image view. Replacing one without the other
    // would split the page between two views.
    ExamView = new TExamView(this);
    ProcessedImageScrollBox = ExamView;
    OutputImage = ProcessedImageScrollBox->image();
    layout->addWidget(ProcessedImageScrollBox, 1);

    BottomStatusBar = new QStatusBar(this);
    BottomStatusBar->setObjectName(QStringLiteral("BottomStatusBar"));
    BottomStatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(BottomStatusBar);
    StatusText->setObjectName(QStringLiteral("BottomStatusBarText"));
    StatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text keeps a file name or message that happens to contain markup from being
    // interpreted.
    StatusText->setTextFormat(Qt::PlainText);
    // A long text is cut at the window's edge instead of widening the window.
    StatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    BottomStatusBar->addWidget(StatusText, 1);
    CursorText = new QLabel(BottomStatusBar);
    CursorText->setObjectName(QStringLiteral("CursorText"));
    CursorText->setTextFormat(Qt::PlainText);
    CursorText->setContentsMargins(12, 0, 6, 0);
    CursorText->setStyleSheet(QStringLiteral("QLabel { border-left: 1px solid palette(mid); }"));
    BottomStatusBar->addPermanentWidget(CursorText);
    layout->addWidget(BottomStatusBar);

    // The panel is a child of the page but not in its layout, so it keeps the place given here or
    // by dragging. It must be raised above the view, which fills the same area.
    ZoomPanel = new QFrame(this);
    ZoomPanel->setObjectName(QStringLiteral("ZoomPanel"));
    ZoomPanel->setGeometry(368, 264, 160, 120);
    ZoomPanel->setFrameShape(QFrame::StyledPanel);
    // Painted in the page's own colour, so that the buttons stay readable over the image.
    ZoomPanel->setAutoFillBackground(true);
    ZoomPanel->setCursor(Qt::OpenHandCursor);

    auto button = [this](const char *name, const QString &caption, const QString &hint, int x, int y) {
        auto *b = new QPushButton(caption, ZoomPanel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setGeometry(x, y, 65, 33);
        // Neither the buttons nor the slider take the focus, so a click on them does not make
        // ZoomEdit lose it and run ZoomEditExit. The field is the one control of the panel that
        // can hold the focus.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto speed = [this](const char *name, const QString &hint, int x, int kind) {
        auto *b = new QToolButton(ZoomPanel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setGeometry(x, 48, 32, 32);
        b->setIcon(drawnIcon(kind));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    PreviousImageButton = button("PreviousImageButton", QStringLiteral("<<"), QStringLiteral("Previous image"), 4, 6);
    NextImageButton = button("NextImageButton", QStringLiteral(">>"), QStringLiteral("Next image"), 84, 6);
    FitViewSpeedButton = speed("FitViewSpeedButton", QStringLiteral("Fit view"), 4, 0);
    ZoomInSpeedButton = speed("ZoomInSpeedButton", QStringLiteral("Zoom in"), 44, 1);
    ZoomOutSpeedButton = speed("ZoomOutSpeedButton", QStringLiteral("Zoom out"), 84, 2);
    OriginalSizeSpeedButton = speed("OriginalSizeSpeedButton", QStringLiteral("Original size"), 122, 3);

    ZoomLabel = new QLabel(QStringLiteral("Zoom scale"), ZoomPanel);
    ZoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
    ZoomLabel->move(6, 86);
    ZoomLabel->adjustSize();
    ZoomTrackBar = new QSlider(Qt::Horizontal, ZoomPanel);
    ZoomTrackBar->setObjectName(QStringLiteral("ZoomTrackBar"));
    ZoomTrackBar->setRange(1, 10);
    ZoomTrackBar->setPageStep(1);
    ZoomTrackBar->setTickPosition(QSlider::TicksBelow);
    ZoomTrackBar->setGeometry(8, 102, 137, 30);
    ZoomTrackBar->setFocusPolicy(Qt::NoFocus);
    ZoomEdit = new QLineEdit(ZoomPanel);
    ZoomEdit->setObjectName(QStringLiteral("ZoomEdit"));
    ZoomEdit->setGeometry(8, 136, 56, 26);

    MoreLessCornerButton = new QPushButton(ZoomPanel);
    MoreLessCornerButton->setObjectName(QStringLiteral("MoreLessCornerButton"));
    MoreLessCornerButton->setFocusPolicy(Qt::NoFocus);
    setZoomPanelExpanded(false);
    ZoomPanel->raise();

    // Zoom factor 1.3, track position 3, without running their change
    // handlers; "1.3" with the system's decimal separator, so that the field
    // reads back.
    zoomEditBusy_ = trackBarBusy_ = true;
    ZoomEdit->setText(shortestNumberText(1.3));
    ZoomTrackBar->setValue(zoomTrackPosition(1.3));
    zoomEditBusy_ = trackBarBusy_ = false;

    connect(ZoomInSpeedButton, &QToolButton::clicked, this, &TImagePage::ZoomInSpeedButtonClick);
    connect(ZoomOutSpeedButton, &QToolButton::clicked, this, &TImagePage::ZoomOutSpeedButtonClick);
    connect(FitViewSpeedButton, &QToolButton::clicked, this, &TImagePage::FitViewSpeedButtonClick);
    connect(OriginalSizeSpeedButton, &QToolButton::clicked, this, &TImagePage::OriginalSizeSpeedButtonClick);
    connect(MoreLessCornerButton, &QPushButton::clicked, this, &TImagePage::MoreLessCornerButtonClick);
    connect(NextImageButton, &QPushButton::clicked, this, &TImagePage::NextImageButtonClick);
    connect(PreviousImageButton, &QPushButton::clicked, this, &TImagePage::PreviousImageButtonClick);
    connect(ZoomTrackBar, &QSlider::valueChanged, this, &TImagePage::ZoomTrackBarChange);
    connect(ZoomEdit, &QLineEdit::textChanged, this, &TImagePage::ZoomEditChange);
    connect(ProcessedImageScrollBox, &TImageView::resized, this, &TImagePage::RestoreOriginalSize);
    connect(ExamView, &TExamView::cursorTextChanged, CursorText, &QLabel::setText);
    ZoomEdit->installEventFilter(this);
    ZoomPanel->installEventFilter(this);
    ZoomLabel->installEventFilter(this);
}

void TImagePage::setZoomPanelExpanded(bool expanded)
{
    ZoomLabel->setVisible(expanded);
    ZoomTrackBar->setVisible(expanded);
    ZoomEdit->setVisible(expanded);
    MoreLessCornerButton->setText(expanded ? QStringLiteral("Less") : QStringLiteral("More"));
    MoreLessCornerButton->setToolTip(expanded ? QStringLiteral("Close zoom settings")
                                              : QStringLiteral("Open zoom settings"));
    MoreLessCornerButton->setIcon(arrowGlyph(expanded));
    // The corner button follows the height: closed, its top is at 120 - 30 - 4 = 86, just below
    // the tool buttons that end at 80; open, it is at 168 - 30 - 4 = 134, beside the zoom field.
    const int height = expanded ? 168 : 120;
    ZoomPanel->resize(160, height);
    // Anchored to the panel's right and bottom edges.
    MoreLessCornerButton->setGeometry(160 - 75 - 5, height - 30 - 4, 75, 30);
}

bool TImagePage::outputImageHasPicture() const { return ProcessedImageScrollBox->hasPicture(); }

void TImagePage::setStatusText(const QString &text)
{
    QString line = text;
    // The pair must go first: "a\r\nb" becomes "a b", while replacing the single characters first
    // would leave two spaces. The tool tip keeps the text with its line breaks.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    StatusText->setText(line);
    StatusText->setToolTip(text);
}

void TImagePage::showDocumentPicture(PictureSource source)
{
    ExamView->showExamPicture(document_->picture(), document_->resolution(), document_->fingerSegments());
    // The cursor text belongs to the picture shown before, so it must not stay until the mouse
    // moves again.
    CursorText->clear();
    // A pasted picture is re-centred; any other is shown at its own size.
    if (source == PictureSource::Clipboard)
        RestoreOriginalSize();
    else
        OriginalSizeSpeedButtonClick();
}

// ---------------------------------------------------------------- opening

void TImagePage::OpenButtonClick()
{
    KeyPreviewPause pause(keyPreview_);
    QFileDialog *dialog = dialogs_->OpenDialog;
    const QStringList filters = toNameFilters(openDialogFilter());
    // Read before setNameFilters, which resets the dialog's choice to the first entry. The choice
    // is put back only if the new list still has it.
    const QString chosenFilter = dialog->selectedNameFilter();
    dialog->setNameFilters(filters);
    if (filters.contains(chosenFilter))
        dialog->selectNameFilter(chosenFilter);
    const QString name = dialogs_->run(*dialog);
    if (name.isEmpty())
        return;
    // The navigation is told of the name before the file is opened, so it has heard of the choice
    // even when opening fails.
    document_->navigation().fileChosen(name);
    OpenFile(name);
}

void TImagePage::OpenFile(const QString &name)
{
    // Stepping through the folder comes through here as well, so a transaction met on the way is
    // also passed on by the signal and never reaches document_->open.
    if (readRoute(name) == ReadRoute::Transaction) {
        emit transactionOpenRequested(name);
        return;
    }
    // Pending window events run once while the file is opened.
    const OpenResult result = document_->open(name, [] { QCoreApplication::processEvents(); });
    // Called for every result, success included; telling a failure from a success is left to
    // showOpenFailure.
    showOpenFailure(result, this);
}

// ---------------------------------------------------------------- saving

void TImagePage::SaveButtonClick()
{
    // Cleared first so that SaveFile passes a null pointer and no replacement picture takes the
    // place of the document's own.
    savePicture_.reset();
    saveWithDialog();
}

void TImagePage::SaveAsShownClick()
{
    if (!outputImageHasPicture())
        return;
    // A copy of what the view shows is held for the whole dialog, then dropped, so that a later
    // call of SaveFile does not write this picture again.
    savePicture_ = ExamView->shownPicture();
    saveWithDialog();
    savePicture_.reset();
}

void TImagePage::SavePictureClick(const QImage &picture)
{
    savePicture_ = picture;
    saveWithDialog();
    savePicture_.reset();
}

// Takes the name and format from the caller and shows no file dialog, but SaveFile can still ask
// about replacing a file and report the outcome.
void TImagePage::SaveFileAsShown(const QString &name, int code)
{
    savePicture_ = ExamView->shownPicture();
    SaveFile(name, code);
    savePicture_.reset();
}

// Asks for name and format, then calls SaveFile with whatever savePicture_ holds; the callers set
// or clear it. An empty name or a cancelled WSQ dialog leaves without saving.
void TImagePage::saveWithDialog()
{
    KeyPreviewPause pause(keyPreview_);
    QFileDialog *dialog = dialogs_->SaveDialog;
    const QStringList filters = toNameFilters(saveDialogFilter());
    dialog->setNameFilters(filters);
    // saveFilterIndex_ counts from 1 and the list from 0, so index 1 selects filters[0]. The same
    // number serves as the format code given to SaveFile.
    dialog->selectNameFilter(filters.value(saveFilterIndex_ - 1));
    // A name typed without extension gets the extension of the chosen entry.
    const auto suffix = [](int position) { return saveProposedExtension(position).mid(1); };
    dialog->setDefaultSuffix(suffix(saveFilterIndex_));
    // The dialog is reused, so this connection must be cut after the run; otherwise each save
    // would add another handler. The lambda holds copies of the list and of suffix, and turns the
    // list position back into the count from 1.
    const QMetaObject::Connection followFilter =
        connect(dialog, &QFileDialog::filterSelected, dialog, [dialog, filters, suffix](const QString &f) {
            dialog->setDefaultSuffix(suffix(int(filters.indexOf(f)) + 1));
        });
    dialog->selectFile(
        replaceExtension(document_->navigation().currentFileName(), saveProposedExtension(saveFilterIndex_)));
    QString name = dialogs_->run(*dialog);
    disconnect(followFilter);
    if (name.isEmpty())
        return;
    // The format is remembered only after a confirmed dialog, so changing the filter and then
    // cancelling has no effect on the next save. An unknown filter falls back to entry 1.
    const qsizetype index = filters.indexOf(dialog->selectedNameFilter());
    saveFilterIndex_ = index < 0 ? 1 : int(index) + 1;
    // Covers a name that comes back without the dialog's default suffix, as a replaced
    // runFileDialog may return it.
    if (fileExtension(name).isEmpty())
        name += saveProposedExtension(saveFilterIndex_);
    // WSQ asks for its settings first; closing that dialog without OK
    // cancels the save.
    if (saveFilterIndex_ == kFormatWsq && !wsqProperties_->ShowWSQpropertiesForm())
        return;
    SaveFile(name, saveFilterIndex_);
}

void TImagePage::SaveFile(const QString &name, int code)
{
    // The library appends the format's extension to a name whose own differs:
    // replacing the file of that name is asked first, and its name is told.
    const QString written = writtenFileName(name, code);
    // The save dialog confirms replacing the name the user chose, so the question is asked here
    // only when the written name differs from it. Without a picture there is nothing to replace:
    // no question is asked, and save reports the outcome.
    if (document_->hasPicture() && !written.isEmpty() && written != name && QFileInfo::exists(written)) {
        const int answer = MessageDlgEx(QStringLiteral("The file\n") + written +
                                            QStringLiteral("\nalready exists.\nDo you want to replace it?"),
                                        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, this);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The pointer leads into savePicture_ itself, so the member must not be reset until save has
    // returned.
    const SaveResult result = document_->save(name, code, invertType8Output_, savePicture_ ? &*savePicture_ : nullptr);
    if (result.status != SaveStatus::Ok)
        MessageDlgEx(result.message, QMessageBox::Information, QMessageBox::Ok, this);
    else if (result.writtenName != name)
        MessageDlgEx(QStringLiteral("The image was saved to file:\n") + result.writtenName, QMessageBox::Information,
                     QMessageBox::Ok, this);
}

// ---------------------------------------------------------------- the view

void TImagePage::zoom(bool zoomIn)
{
    // The pause lasts until the method returns and so covers the whole zoom step. The panel is
    // disabled meanwhile, which keeps its buttons from being clicked during the step. Fit and own
    // size follow the same pattern.
    KeyPreviewPause pause(keyPreview_);
    ZoomPanel->setEnabled(false);
    ProcessedImageScrollBox->zoomStep(ZoomFactor, zoomIn);
    ZoomPanel->setEnabled(true);
}

void TImagePage::ZoomInSpeedButtonClick() { zoom(true); }
void TImagePage::ZoomOutSpeedButtonClick() { zoom(false); }

void TImagePage::FitViewSpeedButtonClick()
{
    KeyPreviewPause pause(keyPreview_);
    ZoomPanel->setEnabled(false);
    ProcessedImageScrollBox->fit();
    ZoomPanel->setEnabled(true);
}

void TImagePage::OriginalSizeSpeedButtonClick()
{
    KeyPreviewPause pause(keyPreview_);
    ZoomPanel->setEnabled(false);
    // The size passed is that of the whole page, status bar included, not that of the view.
    ProcessedImageScrollBox->ownSize(width(), height());
    ZoomPanel->setEnabled(true);
}

// Despite its name this calls recentre() and not ownSize(). It runs whenever the view reports a
// new size, and for a pasted picture.
void TImagePage::RestoreOriginalSize() { ProcessedImageScrollBox->recentre(); }

// The slider's way to the zoom factor: position to factor, factor to text, text back to number. It
// leaves at once when ZoomEditChange moved the slider.
void TImagePage::ZoomTrackBarChange()
{
    if (trackBarBusy_)
        return;
    const QString text = shortestNumberText(zoomFactorForPosition(ZoomTrackBar->value()));
    zoomEditBusy_ = true;
    ZoomEdit->setText(text);
    zoomEditBusy_ = false;
    bool ok = false;
    // The factor is read back from the text just shown, so that the field and the value used for
    // zooming agree to the last digit.
    const double v = readNumber(text, &ok);
    if (ok)
        ZoomFactor = v;
}

// Runs on each change of the text, so a value is judged while it is being typed. With 1.5 held
// since the field got the focus, typing 3 brings the message and puts 1.5 back. An empty field is
// let through, so that the user can delete the text and start again; ZoomEditExit fills it if it
// stays empty.
void TImagePage::ZoomEditChange()
{
    if (zoomEditBusy_)
        return;
    const auto current = [this](bool *ok) { return readNumber(ZoomEdit->text(), ok); };
    if (ZoomEdit->text().isEmpty())
        return;
    bool ok = false;
    double v = current(&ok);
    if (!ok) {
        showMessage({MessageKind::ErrorReport, QString(),
                     QStringLiteral("\"%1\" is not a valid floating point value").arg(ZoomEdit->text())},
                    this);
        return;
    }
    if (v < 1) {
        showMessage({MessageKind::Plain, QString(), QStringLiteral("Zoom scale must be bigger than 1.0")}, this);
        // The busy flag is not set, so this setText runs the handler again, and the inner run
        // already takes over a valid restored value. Setting the text that is already there sends
        // no signal, so a held value that is itself out of range does not repeat this without end.
        ZoomEdit->setText(shortestNumberText(PreviousZoomFactor));
    }
    // Read again because the text may have been replaced just above; the old v would still be the
    // rejected number.
    v = current(&ok);
    if (ok && v > 2) {
        showMessage({MessageKind::Plain, QString(), QStringLiteral("Zoom scale must be less than 2.0")}, this);
        ZoomEdit->setText(shortestNumberText(PreviousZoomFactor));
    }
    v = current(&ok);
    // A restored value outside 1..2 (nothing held yet) leaves the factor alone.
    if (!ok || v < 1 || v > 2)
        return;
    // The slider holds whole positions from 1 to 10 only. Without the flag, a typed 1.37 would be
    // overwritten by the factor of the nearest position the slider can take.
    trackBarBusy_ = true;
    ZoomTrackBar->setValue(zoomTrackPosition(v));
    trackBarBusy_ = false;
    ZoomFactor = v;
}

// Keeps the value the field has when it gets the focus, as the one to return to after a rejected
// or emptied entry. Text that does not read as a number leaves the earlier value in place.
void TImagePage::ZoomEditEnter()
{
    if (ZoomEdit->text().isEmpty())
        return;
    bool ok = false;
    const double v = readNumber(ZoomEdit->text(), &ok);
    if (ok)
        PreviousZoomFactor = v;
}

void TImagePage::ZoomEditExit()
{
    if (ZoomEdit->text().isEmpty())
        ZoomEdit->setText(shortestNumberText(PreviousZoomFactor));
}

void TImagePage::MoreLessCornerButtonClick()
{
    ZoomSettingsExpanded = !ZoomSettingsExpanded;
    setZoomPanelExpanded(ZoomSettingsExpanded);
}

void TImagePage::setZoomPanelVisible(bool visible) { ZoomPanel->setVisible(visible); }

bool TImagePage::zoomPanelEvent(QObject *watched, QEvent *event)
{
    auto *control = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A press on the label does not start a drag: it is not the panel.
        if (watched == ZoomPanel) {
            ZoomPanel->setCursor(Qt::ClosedHandCursor);
            const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
            panelGrabX_ = p.x();
            panelGrabY_ = p.y();
            PanelDragging = true;
        }
        return false;
    case QEvent::MouseMove:
        if (PanelDragging) {
            const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
            // The position is relative to the moved widget, so the distance from the grab point is
            // the way to go: a panel at x 368, grabbed at 10 with the pointer now at 25, moves to
            // 25 + 368 - 10 = 383, where the pointer is over the same spot again.
            control->move(p.x() + control->x() - panelGrabX_, p.y() + control->y() - panelGrabY_);
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (PanelDragging) {
            ZoomPanel->setCursor(Qt::OpenHandCursor);
            PanelDragging = false;
        }
        return false;
    default: return false;
    }
}

// Returning true swallows the event, which happens here only to keys the zoom field must not get.
// Focus changes are noted and then passed on, since the field needs them itself.
bool TImagePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ZoomEdit) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const KeyClass key = classifyKey(static_cast<QKeyEvent *>(event));
            if (!zoomEditKeyPasses(key, ZoomEdit->text(), numberLocale().decimalPoint().at(0)))
                return true;  // dropped
            break;
        }
        case QEvent::FocusIn: ZoomEditEnter(); break;
        case QEvent::FocusOut: ZoomEditExit(); break;
        default: break;
        }
        return false;
    }
    if (watched == ZoomPanel || watched == ZoomLabel)
        return zoomPanelEvent(watched, event);
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- stepping through the folder

void TImagePage::navigate(NavigationKey key)
{
    // An empty name means there is no file to step to, and the current picture stays.
    const QString next = document_->navigation().step(key);
    if (!next.isEmpty())
        OpenFile(next);
}

void TImagePage::NextImageButtonClick()
{
    KeyPreviewPause pause(keyPreview_);
    navigate(NavigationKey::Next);
}

void TImagePage::PreviousImageButtonClick()
{
    KeyPreviewPause pause(keyPreview_);
    navigate(NavigationKey::Previous);
}
