// The Menu page's developer tools: WSQ decoded and encoded in memory, and the
// leak tests that open or save one file many times.
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>

#include "core/image_io.h"
#include "core/memory_demo.h"
#include "ui/image_page.h"
#include "ui/main_form.h"
#include "ui/menu_page.h"
#include "ui/messages.h"

using namespace lumora;

// Decodes a chosen WSQ file into DemoGrayImage, DemoWidth and DemoHeight, which
// StreamToWSQButtonClick reads later. The three belong together: the encoder takes its size from
// the two integers, so they must be replaced along with the pixels.
void TLumoraMainForm::WSQtoStreamButtonClick()
{
    OpenDialog->setNameFilters(toNameFilters(QStringLiteral("FBI Wavelet Scalar Quantization (*.wsq)|*.wsq")));
    // Cancelling leaves before any Demo member is touched, so an earlier decoded image stays ready
    // for encoding.
    if (!runFileDialog(*OpenDialog) || OpenDialog->selectedFiles().isEmpty())
        return;
    QFile file(OpenDialog->selectedFiles().first());
    // A file that can't be opened yields an empty array instead of the previous file's bytes, and
    // goes through the same decode and null-picture check as unreadable data.
    DemoWsqBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();

    DecodedWsq decoded = decodeWsqBytes(DemoWsqBytes);
    DemoWsqBytes.clear();  // decoded: the bytes are no longer needed
    // Moving hands over the pixel buffer without copying it. Width and height are plain values, so
    // reading them from decoded afterwards is still fine.
    DemoGrayImage = std::move(decoded.gray);
    DemoWidth = decoded.width;
    DemoHeight = decoded.height;

    const QImage picture = grayToPicture(DemoGrayImage, DemoWidth, DemoHeight);
    if (!picture.isNull()) {
        // The decoded picture becomes the current one, so that what Save,
        // Copy and zoom act on is what the window shows.
        showNewImage(picture);
        DepthText = QStringLiteral("8 bits");
        setStatusText(QStringLiteral("Image info: width = %1, height = %2, depth = 8 bits")
                          .arg(DemoWidth)
                          .arg(DemoHeight));
    } else {
        showMessage({MessageKind::CaptionedError, QStringLiteral("WSQ library error"),
                     QStringLiteral("Unable to load file")},
                    this);
    }
    showMessage({MessageKind::Captioned, QStringLiteral("WSQ image library"),
                 QStringLiteral("WSQ file was loaded into memory stream and decompressed into "
                                "another memory stream.\nNow please press button \"stream -> "
                                "WSQ\" to compress memory stream and save it to file.\nWSQ "
                                "compressed byte array was converted to HBITMAP for showing on "
                                "screen.")},
                this);
    TabSheetMenu->StreamToWSQButton->setEnabled(true);
}

// Turns the kept gray pixels by 180 degrees, encodes them in memory and writes the result.
// Encoding comes before the file is opened, so a failed encode never touches the disk.
void TLumoraMainForm::StreamToWSQButtonClick()
{
    SaveDialog->setNameFilters(toNameFilters(QStringLiteral("WSQ Files (*.wsq)|*.wsq")));
    SaveDialog->setDefaultSuffix(QStringLiteral("wsq"));
    if (!runFileDialog(*SaveDialog) || SaveDialog->selectedFiles().isEmpty())
        return;
    const QString name = SaveDialog->selectedFiles().first();
    // The turned pixels go to a buffer of their own, so pressing the button again starts from the
    // same decoded image rather than turning it back.
    DemoMirroredImage = rotate180(DemoGrayImage, DemoWidth, DemoHeight);
    const int status = encodeWsqBytes(DemoMirroredImage, DemoWidth, DemoHeight, 500,
                                      QStringLiteral("Veltrano"), 0.75, &DemoEncodedBytes);
    if (status < 0 || DemoEncodedBytes.isEmpty()) {
        // Nothing was encoded (no image decoded before): no empty file is left.
        showMessage({MessageKind::Plain, QString(),
                     QStringLiteral("Error: the image could not be saved to file:\n") + name +
                         QStringLiteral("\nUnable to save file.")},
                    this);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Returning
    // early without it drops the temporary file and leaves an existing file of that name intact.
    QSaveFile file(name);
    // The order matters: open, write, then commit, with the first failure skipping the rest.
    // Comparing the count with size() also catches a short write, not just the -1 of an error.
    if (!file.open(QIODevice::WriteOnly) || file.write(DemoEncodedBytes) != DemoEncodedBytes.size() ||
        !file.commit()) {
        showMessage({MessageKind::Plain, QString(),
                     QStringLiteral("Error: the image could not be saved to file:\n") + name +
                         QStringLiteral("\nUnable to save file.")},
                    this);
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

// Opens one chosen file repeatedly through OpenFile. There is no early return, so a cancelled
// dialog also reaches the lines that enable both buttons again; keep it that way when adding
// exits.
void TLumoraMainForm::TestMemoryLeakOpenButtonClick()
{
    TMenuPage *menu = TabSheetMenu;
    menu->TestMemoryLeakOpenButton->setEnabled(false);
    menu->TestMemoryLeakSaveButton->setEnabled(false);
    // The count is read once, before the dialog, so later edits of the field don't change a
    // running test.
    const qint64 cycles = leakTestCycles(menu->TestMemoryLeakEdit->text());
    OpenDialog->setNameFilters(toNameFilters(openDialogFilter()));
    if (runFileDialog(*OpenDialog) && !OpenDialog->selectedFiles().isEmpty()) {
        const QString name = OpenDialog->selectedFiles().first();
        if (!name.isEmpty())
            for (qint64 i = 0; i < cycles; ++i)
                OpenFile(name);
    }
    menu->TestMemoryLeakOpenButton->setEnabled(true);
    menu->TestMemoryLeakSaveButton->setEnabled(true);
    showMessage({MessageKind::Plain, QString(), QStringLiteral("Memory leak test (opening) finished.")},
                this);
}

// Saves the current image repeatedly under one name and format, both chosen once before the loop.
void TLumoraMainForm::TestMemoryLeakSaveButtonClick()
{
    TMenuPage *menu = TabSheetMenu;
    menu->TestMemoryLeakOpenButton->setEnabled(false);
    menu->TestMemoryLeakSaveButton->setEnabled(false);
    const qint64 cycles = leakTestCycles(menu->TestMemoryLeakEdit->text());
    // At most the first twelve save filters are offered. This same list is searched below, so list
    // and dialog must stay identical for the position to be right.
    const QStringList filters = toNameFilters(saveDialogFilter()).mid(0, 12);
    SaveDialog->setNameFilters(filters);
    SaveDialog->setDefaultSuffix(QStringLiteral("wsq"));
    if (runFileDialog(*SaveDialog) && !SaveDialog->selectedFiles().isEmpty()) {
        const QString name = SaveDialog->selectedFiles().first();
        const qsizetype index = filters.indexOf(SaveDialog->selectedNameFilter());
        // Format codes count from 1 in filter order: the third filter has index 2 and gives code
        // 3, the twelfth gives 12. A filter that isn't found gives -1 and falls back to code 1.
        const int code = index < 0 ? 1 : int(index) + 1;
        if (!name.isEmpty())
            for (qint64 i = 0; i < cycles; ++i)
                SaveFile(name, code);
    }
    menu->TestMemoryLeakOpenButton->setEnabled(true);
    menu->TestMemoryLeakSaveButton->setEnabled(true);
    showMessage({MessageKind::Plain, QString(), QStringLiteral("Memory leak test (saving) finished.")},
                this);
}
