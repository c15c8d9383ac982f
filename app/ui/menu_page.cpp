/*
 * Builds the developer page and carries out its clipboard, in-memory WSQ and repeat-test commands.
 * Pasted and decoded pictures are handed to the shared document through setPicture, while the
 * repeat tests only emit signals and leave the opening and saving to their receiver. Decoding
 * leaves gray pixels and their size in the Demo members, which encoding reads afterwards, so the
 * encode button starts disabled. Files are chosen through the shared dialogs, whose filters each
 * command sets anew before running them.
 */
#include "ui/menu_page.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/formats.h"
#include "core/image_io.h"
#include "core/memory_demo.h"
#include "core/raster.h"
#include "safe_output.h"
#include "ui/file_dialogs.h"
#include "ui/messages.h"

using namespace lumora;

// The document and the dialogs are kept as plain pointers and not deleted here, so both must stay
// alive as long as the page's buttons can be pressed. The widgets are children of the page, and Qt
// deletes them with it.
TMenuPage::TMenuPage(ImageDocument *document, TFileDialogs *dialogs, QWidget *parent)
    : QWidget(parent), document_(document), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("TabSheetMenu"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    // Gives each button its object name along with its caption, so it can be found by name even if
    // the caption changes.
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    OpenButton = button("OpenButton", QStringLiteral("Open"));
    SaveButton = button("SaveButton", QStringLiteral("Save"));
    // Stays off until documentPictureChanged reports a picture that did not come from the
    // clipboard.
    SaveButton->setEnabled(false);
    WSQtoStreamButton = button("WSQtoStreamButton", QStringLiteral("WSQ -> Stream"));
    StreamToWSQButton = button("StreamToWSQButton", QStringLiteral("Stream -> WSQ"));
    // There are no decoded pixels to encode yet; WSQtoStreamButtonClick switches this on.
    StreamToWSQButton->setEnabled(false);
    Type8SignatureButton = button("Type8SignatureButton", QStringLiteral("NIST Type-8 signature image"));
    ConverterButton = button("ConverterButton", QStringLiteral("Converter"));
    AboutButton = button("AboutButton", QStringLiteral("About"));
    CopyButton = button("CopyButton", QStringLiteral("Copy image to clipboard"));
    PasteButton = button("PasteButton", QStringLiteral("Paste image from clipboard"));
    TestMemoryLeakOpenButton = button("TestMemoryLeakOpenButton", QStringLiteral("Test memory leak (open)"));
    TestMemoryLeakSaveButton = button("TestMemoryLeakSaveButton", QStringLiteral("Test memory leak (save)"));

    grid->addWidget(OpenButton, 0, 0);
    grid->addWidget(SaveButton, 0, 1);
    grid->addWidget(WSQtoStreamButton, 1, 0);
    grid->addWidget(StreamToWSQButton, 1, 1);
    grid->addWidget(Type8SignatureButton, 2, 0);
    grid->addWidget(ConverterButton, 2, 1);
    grid->addWidget(AboutButton, 3, 0);
    grid->addWidget(CopyButton, 4, 0);
    grid->addWidget(PasteButton, 4, 1);

    auto *leak = new QHBoxLayout;
    TestMemoryLeakEdit = new QLineEdit(QStringLiteral("10"), this);
    TestMemoryLeakEdit->setObjectName(QStringLiteral("TestMemoryLeakEdit"));
    TestMemoryLeakEdit->setMaximumWidth(80);
    TestMemoryLeakLabel = new QLabel(QStringLiteral("Number of cycles (of image loading/saving)"), this);
    TestMemoryLeakLabel->setObjectName(QStringLiteral("TestMemoryLeakLabel"));
    leak->addWidget(TestMemoryLeakOpenButton);
    leak->addWidget(TestMemoryLeakSaveButton);
    leak->addWidget(TestMemoryLeakEdit);
    // The label alone has a stretch factor, so it takes the spare width and the buttons and the
    // number field stay compact.
    leak->addWidget(TestMemoryLeakLabel, 1);
    layout->addLayout(leak);
    // The stretch at the bottom absorbs extra height and keeps the rows together at the top.
    layout->addStretch(1);

    connect(CopyButton, &QPushButton::clicked, this, &TMenuPage::CopyButtonClick);
    connect(PasteButton, &QPushButton::clicked, this, &TMenuPage::PasteButtonClick);
    connect(WSQtoStreamButton, &QPushButton::clicked, this, &TMenuPage::WSQtoStreamButtonClick);
    connect(StreamToWSQButton, &QPushButton::clicked, this, &TMenuPage::StreamToWSQButtonClick);
    connect(TestMemoryLeakOpenButton, &QPushButton::clicked, this, &TMenuPage::TestMemoryLeakOpenButtonClick);
    connect(TestMemoryLeakSaveButton, &QPushButton::clicked, this, &TMenuPage::TestMemoryLeakSaveButtonClick);
}

// The clipboard and the image view can change while another tab is in front, so the clipboard
// buttons are brought up to date each time the page appears.
void TMenuPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TabSheetMenuShow();
}

void TMenuPage::TabSheetMenuShow()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // The mime data pointer can be null, so it is tested before use.
    PasteButton->setEnabled(mime && mime->hasImage());
    // Calling an empty std::function throws, so the callback is tested first; until the window
    // sets it, Copy stays disabled.
    CopyButton->setEnabled(outputImageHasPicture && outputImageHasPicture());
}

// Only ever switches Save on. A pasted picture leaves the button as it was: still off if nothing
// else came before, still on after an opened or decoded picture.
void TMenuPage::documentPictureChanged(PictureSource source)
{
    if (source != PictureSource::Clipboard)
        SaveButton->setEnabled(true);
}

// ---------------------------------------------------------------- clipboard

void TMenuPage::CopyButtonClick()
{
    // Always the full-size picture, never the zoomed view.
    if (!document_->hasPicture())
        return;
    QGuiApplication::clipboard()->setImage(document_->picture());
    // The page is already showing, so showEvent won't refresh this button; the clipboard now holds
    // an image to paste.
    PasteButton->setEnabled(true);
}

void TMenuPage::PasteButtonClick()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // Checked again although the button was enabled, because another program may have replaced the
    // clipboard since the page was shown.
    if (!mime || !mime->hasImage())
        return;
    const QImage pasted = QGuiApplication::clipboard()->image();
    // Data announced as an image may still fail to convert. Leaving here keeps the current picture
    // in the document.
    if (pasted.isNull())
        return;
    const QString depth = depthText(pasted.format());
    // The depth text is passed both by itself and at the end of the status line. A pasted picture
    // of 300 by 400 gives "Image info: width = 300, height = 400, depth := " followed by that
    // text.
    document_->setPicture(pasted, PictureSource::Clipboard, depth,
                          QStringLiteral("Image info: width = ") + QString::number(pasted.width()) +
                              QStringLiteral(", height = ") + QString::number(pasted.height()) +
                              QStringLiteral(", depth := ") + depth);
}

// ---------------------------------------------------------------- memory-stream demonstration

void TMenuPage::WSQtoStreamButtonClick()
{
    QFileDialog *dialog = dialogs_->OpenDialog;
    dialog->setNameFilters(toNameFilters(QStringLiteral("FBI Wavelet Scalar Quantization (*.wsq)|*.wsq")));
    const QString name = dialogs_->run(*dialog);
    // An empty name means no file was chosen; the Demo members from an earlier decode are still
    // untouched here.
    if (name.isEmpty())
        return;
    // Clearing after a failed read makes sure that no partly read data reaches the decoder.
    if (!readWholeFile(name, DemoWsqBytes))
        DemoWsqBytes.clear();
    DecodedWsq decoded = decodeWsqBytes(DemoWsqBytes);
    DemoWsqBytes.clear();  // decoded: the bytes are no longer needed
    // Pixels, width and height are replaced together, since rotating and encoding later rely on
    // the size matching the buffer.
    DemoGrayImage = std::move(decoded.gray);
    DemoWidth = decoded.width;
    DemoHeight = decoded.height;

    const QImage picture = grayToPicture(DemoGrayImage, DemoWidth, DemoHeight);
    // Success is judged by the picture, not by a status: a null one means there is nothing to
    // show, and the document keeps what it had.
    if (!picture.isNull()) {
        // The decoded picture becomes the current one, so that what Save,
        // Copy and zoom act on is what the window shows.
        document_->setPicture(
            picture, PictureSource::Memory, QStringLiteral("8 bits"),
            QStringLiteral("Image info: width = %1, height = %2, depth = 8 bits").arg(DemoWidth).arg(DemoHeight));
    } else {
        showMessage(
            {MessageKind::CaptionedError, QStringLiteral("WSQ library error"), QStringLiteral("Unable to load file")},
            this);
    }
    showMessage({MessageKind::Captioned, QStringLiteral("WSQ image library"),
                 QStringLiteral("WSQ file was loaded into memory stream and decompressed into "
                                "another memory stream.\nNow please press button \"stream -> "
                                "WSQ\" to compress memory stream and save it to file.\nWSQ "
                                "compressed byte array was converted to HBITMAP for showing on "
                                "screen.")},
                this);
    StreamToWSQButton->setEnabled(true);
}

void TMenuPage::StreamToWSQButtonClick()
{
    QFileDialog *dialog = dialogs_->SaveDialog;
    dialog->setNameFilters(toNameFilters(QStringLiteral("WSQ Files (*.wsq)|*.wsq")));
    dialog->setDefaultSuffix(QStringLiteral("wsq"));
    const QString name = dialogs_->run(*dialog);
    if (name.isEmpty())
        return;
    // A half turn reverses both directions: rows "a b" and "c d" become "d c" and "b a". The
    // result has its own buffer, so DemoGrayImage stays as decoded for the next press.
    DemoMirroredImage = rotate180(DemoGrayImage, DemoWidth, DemoHeight);
    const int status = encodeWsqBytes(DemoMirroredImage, DemoWidth, DemoHeight, 500, QStringLiteral("Veltrano"), 0.75,
                                      &DemoEncodedBytes);
    // Shared by the encoding and the writing failure. An empty reason leaves out its line, so the
    // message has no blank line in the middle.
    const auto failed = [&](const QString &reason) {
        showMessage({MessageKind::Plain, QString(),
                     QStringLiteral("Error: the image could not be saved to file:\n") + name +
                         (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason) +
                         QStringLiteral("\nUnable to save file.")},
                    this);
    };
    if (status < 0 || DemoEncodedBytes.isEmpty()) {
        // Nothing was encoded (no image decoded before): no empty file is left.
        failed(QString());
        return;
    }
    // Through a temporary file beside it: a failure leaves a file of that
    // name as it was.
    imagelib::SafeOutput file;
    // Each step runs only if the one before it succeeded, and commit must come last because it
    // puts the finished file in place. The name is converted to the system's file name encoding,
    // which keeps non-ASCII names working.
    if (file.open(QFile::encodeName(name).toStdString()) < 0 ||
        file.write(DemoEncodedBytes.constData(), size_t(DemoEncodedBytes.size())) < 0 || file.commit() < 0) {
        // The error text is read while the output object still exists, and converted from the
        // local 8-bit encoding.
        failed(QString::fromLocal8Bit(file.error()));
        return;
    }
    showMessage({MessageKind::Captioned, QStringLiteral("WSQ image library"),
                 QStringLiteral("Memory stream was compressed into another memory stream and "
                                "saved to WSQ file.\nNow please press button \"Open\", select the "
                                "saved file, open it and have a look at the\nresults of memory "
                                "stream processing. The processed image is mirrored/flipped\n"
                                "(UP<->DOWN and LEFT<->RIGHT).")},
                this);
}

// ---------------------------------------------------------------- leak tests

void TMenuPage::runLeakTest(const std::function<void(qint64 cycles)> &cycle, const QString &finished)
{
    // Disabling both buttons keeps a second test from starting inside the first if events are
    // processed meanwhile. They are enabled again only after the callback returns, so it must
    // return normally; a return inside it, as after a cancelled dialog, ends just the callback.
    TestMemoryLeakOpenButton->setEnabled(false);
    TestMemoryLeakSaveButton->setEnabled(false);
    // The count is taken from the field once, before the callback shows its dialog.
    cycle(leakTestCycles(TestMemoryLeakEdit->text()));
    TestMemoryLeakOpenButton->setEnabled(true);
    TestMemoryLeakSaveButton->setEnabled(true);
    showMessage({MessageKind::Plain, QString(), finished}, this);
}

void TMenuPage::TestMemoryLeakOpenButtonClick()
{
    // Asks for the file once, then emits one signal per cycle. The buttons stay disabled for the
    // whole test only if the receiver handles the signal directly rather than through a queued
    // connection.
    runLeakTest(
        [this](qint64 cycles) {
            QFileDialog *dialog = dialogs_->OpenDialog;
            dialog->setNameFilters(toNameFilters(openDialogFilter()));
            const QString name = dialogs_->run(*dialog);
            if (!name.isEmpty())
                for (qint64 i = 0; i < cycles; ++i)
                    emit openFileRequested(name);
        },
        QStringLiteral("Memory leak test (opening) finished."));
}

void TMenuPage::TestMemoryLeakSaveButtonClick()
{
    // The callback runs before runLeakTest returns, so capturing this is enough and nothing has to
    // outlive the call.
    runLeakTest(
        [this](qint64 cycles) {
            QFileDialog *dialog = dialogs_->SaveDialog;
            // The shortened list is kept in a variable because the chosen filter is looked up in
            // it after the dialog closes.
            const QStringList filters = toNameFilters(saveDialogFilter()).mid(0, 12);
            dialog->setNameFilters(filters);
            dialog->setDefaultSuffix(QStringLiteral("wsq"));
            const QString name = dialogs_->run(*dialog);
            if (name.isEmpty())
                return;
            const qsizetype index = filters.indexOf(dialog->selectedNameFilter());
            // The position counts from 0 and the code from 1: the first filter gives 1, the fifth
            // has index 4 and gives 5. If the dialog reports a filter outside the list, index is
            // -1 and code 1 is used.
            const int code = index < 0 ? 1 : int(index) + 1;
            for (qint64 i = 0; i < cycles; ++i)
                emit saveFileRequested(name, code);
        },
        QStringLiteral("Memory leak test (saving) finished."));
}
