/*
 * Builds a page on which the user gives the width, height and compression of a headerless
 * signature image, and runs its opening and its request for saving. Opening gathers a geometry
 * from the fields, lets a geometry file override it, checks the range, may pick the compression
 * from the file size, then hands geometry and picture to the document. Saving just emits a name
 * and a format code. The compression list's index serves throughout as the compression code and as
 * the position of the matching save filter.
 */
#include "ui/type8_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "core/file_names.h"
#include "core/formats.h"
#include "core/type8.h"
#include "core/view_math.h"
#include "ui/file_dialogs.h"
#include "ui/key_map.h"
#include "ui/key_preview.h"
#include "ui/messages.h"

using namespace lumora;

TType8Page::TType8Page(ImageDocument *document, TFileDialogs *dialogs, TKeyPreview *keyPreview, QWidget *parent)
    : QWidget(parent), document_(document), dialogs_(dialogs), keyPreview_(keyPreview)
{
    setObjectName(QStringLiteral("TabSheetNISTType8Data"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);

    // The starting "0" lies below the least side that opening accepts, so a size has to come from
    // the user, the geometry file or an opened picture. The event filter sends the field's key
    // presses through eventFilter first.
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(QStringLiteral("0"), this);
        e->setObjectName(QLatin1String(name));
        e->setMaximumWidth(100);
        e->installEventFilter(this);
        return e;
    };
    NISTType8WidthEdit = edit("NISTType8WidthEdit");
    NISTType8HeightEdit = edit("NISTType8HeightEdit");
    grid->addWidget(new QLabel(QStringLiteral("Width"), this), 0, 0);
    grid->addWidget(NISTType8WidthEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Height"), this), 1, 0);
    grid->addWidget(NISTType8HeightEdit, 1, 1);

    // Entry order matters: index 0 and 1 are used directly as compression codes when opening and
    // as positions in the save filter list.
    NISTType8ComboBox = new QComboBox(this);
    NISTType8ComboBox->setObjectName(QStringLiteral("NISTType8ComboBox"));
    NISTType8ComboBox->addItem(type8CompressionText(0));
    NISTType8ComboBox->addItem(type8CompressionText(1));
    NISTType8ComboBox->setCurrentIndex(0);
    grid->addWidget(NISTType8ComboBox, 2, 0, 1, 3);

    auto check = [this](const char *name, const QString &caption, bool checked) {
        auto *c = new QCheckBox(caption, this);
        c->setObjectName(QLatin1String(name));
        c->setChecked(checked);
        return c;
    };
    InputInvertType8ImageCheckBox =
        check("InputInvertType8ImageCheckBox", QStringLiteral("Invert colors of opened image"), false);
    OutputInvertType8ImageCheckBox =
        check("OutputInvertType8ImageCheckBox", QStringLiteral("Invert colors of saved image"), false);
    // While this is ticked, the compression worked out from the file size replaces both the list's
    // choice and the one in the geometry file.
    DetectCompressionCheckBox =
        check("DetectCompressionCheckBox", QStringLiteral("Auto detect compression using file size"), true);
    grid->addWidget(InputInvertType8ImageCheckBox, 3, 0, 1, 3);
    grid->addWidget(OutputInvertType8ImageCheckBox, 4, 0, 1, 3);
    grid->addWidget(DetectCompressionCheckBox, 5, 0, 1, 3);
    grid->setColumnStretch(2, 1);

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    NISTType8OpenButton = button("NISTType8OpenButton", QStringLiteral("Open NIST Type-8 signature image"));
    NISTType8SaveButton = button("NISTType8SaveButton", QStringLiteral("Save to NIST Type-8 signature image"));
    NISTType8CloseButton = button("NISTType8CloseButton", QStringLiteral("Close"));
    // Save starts disabled; each showing of the page asks anew whether there is a picture to save.
    NISTType8SaveButton->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(NISTType8OpenButton);
    buttons->addWidget(NISTType8SaveButton);
    buttons->addStretch(1);
    buttons->addWidget(NISTType8CloseButton);
    layout->addLayout(buttons);

    NISTType8InfoMemo = new QPlainTextEdit(this);
    NISTType8InfoMemo->setObjectName(QStringLiteral("NISTType8InfoMemo"));
    NISTType8InfoMemo->setReadOnly(true);
    // setControlsEnabled leaves this memo alone, and a child disabled by itself stays so when its
    // parent is enabled again, so the text stays inactive.
    NISTType8InfoMemo->setEnabled(false);
    NISTType8InfoMemo->setPlainText(
        QStringList{QStringLiteral("ANSI/NIST-ITL 1-2000 Type-8 signature image files do not contain width and "
                                   "height information inside the file, however without knowing width and "
                                   "height, the image cannot be neither decoded nor encoded."),
                    QStringLiteral("Please enter manually width and height of the image."),
                    QStringLiteral("ANSI/NIST-ITL 1-2000 Type-8 signature image can be stored can be in two "
                                   "formats:"),
                    QStringLiteral("1) Uncompressed scanned binary image data;"),
                    QStringLiteral("2) ANSI/EIA-538-1988 facsimile compression.")}
            .join(QLatin1Char('\n')));
    layout->addWidget(NISTType8InfoMemo, 1);

    NIST8StatusBar = new QStatusBar(this);
    NIST8StatusBar->setObjectName(QStringLiteral("NIST8StatusBar"));
    NIST8StatusBar->setSizeGripEnabled(false);
    NIST8StatusText = new QLabel(NIST8StatusBar);
    NIST8StatusBar->addWidget(NIST8StatusText, 1);
    layout->addWidget(NIST8StatusBar);

    connect(NISTType8OpenButton, &QPushButton::clicked, this, &TType8Page::NISTType8OpenButtonClick);
    connect(NISTType8SaveButton, &QPushButton::clicked, this, &TType8Page::NISTType8SaveButtonClick);
    // Signal to signal: the page does not close itself but leaves that to whoever is connected.
    connect(NISTType8CloseButton, &QPushButton::clicked, this, &TType8Page::closeRequested);
}

// Locks the page while a file is being opened, because the open handler runs the event loop in
// between and a click there could start a second open or a save. Disabling the page itself also
// reaches the size fields and check boxes, which are not named one by one.
void TType8Page::setControlsEnabled(bool enabled)
{
    NISTType8ComboBox->setEnabled(enabled);
    NISTType8CloseButton->setEnabled(enabled);
    NISTType8OpenButton->setEnabled(enabled);
    NISTType8SaveButton->setEnabled(enabled);
    setEnabled(enabled);
}

// Filters typing in the two size fields. The rule is given the present text and whether some of it
// is selected, since a typed key replaces the selection. Returning true ends the event, so the
// field never sees a refused key. Text set in other ways does not pass here, which is why the open
// handler checks the range again.
bool TType8Page::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == NISTType8WidthEdit || watched == NISTType8HeightEdit) && event->type() == QEvent::KeyPress) {
        auto *field = static_cast<QLineEdit *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (!type8SizeKeyPasses(classifyKey(key), field->text(), field->hasSelectedText()))
            return true;  // swallowed
    }
    return QWidget::eventFilter(watched, event);
}

void TType8Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TabSheetNISTType8DataShow();
}

// ---------------------------------------------------------------- handlers

void TType8Page::TabSheetNISTType8DataShow()
{
    // The function is tested before it is called, as calling an empty std::function throws;
    // without one, Save is disabled.
    NISTType8SaveButton->setEnabled(outputImageHasPicture && outputImageHasPicture());
}

void TType8Page::documentPictureChanged(PictureSource source)
{
    // Pictures opened on this page arrive as Type8File and are passed over: the fields already
    // hold the geometry they were read with.
    if (source != PictureSource::File)
        return;
    NISTType8WidthEdit->setText(QString::number(document_->picture().width()));
    NISTType8HeightEdit->setText(QString::number(document_->picture().height()));
}

void TType8Page::NISTType8OpenButtonClick()
{
    // The pause object lives until the handler returns, so it spans the file dialog and the
    // message boxes too.
    KeyPreviewPause pause(keyPreview_);
    QFileDialog *dialog = dialogs_->OpenDialog;
    // The dialog belongs to the shared set, so its filters are set again on each use.
    dialog->setNameFilters(toNameFilters(type8OpenDialogFilter()));
    const QString name = dialogs_->run(*dialog);
    if (name.isEmpty())
        return;

    setControlsEnabled(false);
    NIST8StatusText->setText(QStringLiteral("Opening file ") + name);
    // Lets the lock and the status text be painted before the reading below blocks the event loop.
    // The controls must be locked before this call, as it also delivers waiting clicks.
    QCoreApplication::processEvents();
    const auto finish = [this] {
        setControlsEnabled(true);
        NIST8StatusText->clear();
    };

    Type8Geometry geometry{NISTType8ComboBox->currentIndex(), type8SizeValue(NISTType8WidthEdit->text()),
                           type8SizeValue(NISTType8HeightEdit->text())};
    const bool detect = DetectCompressionCheckBox->isChecked();

    // The geometry file beside the image replaces what the user typed.
    const QString txt = type8GeometryFileName(name);
    Type8Geometry stored;
    // Without such a file the reader is not called and the typed values stand. A malformed file
    // ends the opening with the document's picture untouched and the typed geometry stored in the
    // document; a good one replaces all three values.
    switch (QFileInfo(txt).isFile() ? readType8Geometry(txt, stored) : GeometryRead::Missing) {
    case GeometryRead::Malformed:
        document_->setType8Geometry(geometry);
        showMessage(
            {MessageKind::ErrorReport, QString(),
             QStringLiteral("Error: a line of the file\n") + txt + QStringLiteral("\nis not a valid integer value.")},
            this);
        finish();
        return;
    case GeometryRead::Ok:
        geometry = stored;
        NISTType8WidthEdit->setText(QString::number(geometry.width));
        NISTType8HeightEdit->setText(QString::number(geometry.height));
        // The list has entries for 0 and 1 alone; another index would leave it with nothing
        // selected.
        if (geometry.compression == 0 || geometry.compression == 1)
            NISTType8ComboBox->setCurrentIndex(geometry.compression);
        break;
    case GeometryRead::Missing: break;
    }
    document_->setType8Geometry(geometry);

    // Width is checked before height, and the first bad value ends the opening: with 0 in both,
    // the message appears once and the focus goes to the width. This has to come before the steps
    // below, which reckon with both sides.
    for (QLineEdit *field : {NISTType8WidthEdit, NISTType8HeightEdit}) {
        const int value = field == NISTType8WidthEdit ? geometry.width : geometry.height;
        if (value < 1 || value > kType8MaxSide) {
            field->setText(QStringLiteral("0"));
            MessageDlgEx(QStringLiteral("Warning: width and height must be from 1 to 4000"), QMessageBox::Information,
                         QMessageBox::Ok, this);
            // Enabling comes before setFocus, because a disabled field cannot take the focus.
            setControlsEnabled(true);
            field->setFocus();
            return;
        }
    }

    const qint64 fileSize = QFileInfo(name).size();
    // Detection needs sides that passed the range check. The document was given the geometry
    // before the compression was settled, so it is stored a second time, and the list follows so
    // that the info text below names the form really used.
    if (detect) {
        geometry.compression = type8CompressionBySize(fileSize, geometry.width, geometry.height);
        NISTType8ComboBox->setCurrentIndex(geometry.compression);
        document_->setType8Geometry(geometry);
    }
    // Just a warning: the file is still read with the given size.
    if (fileSize > type8ExpectedSize(geometry.width, geometry.height))
        MessageDlgEx(QStringLiteral("Warning: file size larger than expected.\nMost probably image "
                                    "width or height should be bigger than currently set."),
                     QMessageBox::Information, QMessageBox::Ok, this);

    const QImage picture = readType8Picture(name, geometry, InputInvertType8ImageCheckBox->isChecked());
    // A failed read clears the document's picture, so that the previous image does not stay under
    // the new file's title.
    if (picture.isNull()) {
        document_->clearPicture();
        showMessage(
            {MessageKind::CaptionedError, QStringLiteral("WSQ library error"), QStringLiteral("Unable to load file")},
            this);
    } else {
        // The size comes from the decoded picture, the compression name from the list, which
        // detection may have changed above.
        document_->setPicture(picture, PictureSource::Type8File, QStringLiteral("1 bit"),
                              QStringLiteral("Image info: width = ") + QString::number(picture.width()) +
                                  QStringLiteral(", height = ") + QString::number(picture.height()) +
                                  QStringLiteral(", compression = ") + NISTType8ComboBox->currentText() +
                                  QStringLiteral(", depth = 1 bit"));
    }
    finish();
    document_->setTitle(fileNameOnly(name));
}

void TType8Page::NISTType8SaveButtonClick()
{
    KeyPreviewPause pause(keyPreview_);
    QFileDialog *dialog = dialogs_->SaveDialog;
    const QStringList filters = toNameFilters(type8SaveDialogFilter());
    dialog->setNameFilters(filters);
    // Preselects the filter at the list's index, so filters and list entries must keep the same
    // order. value() gives an empty string for an index outside the list instead of failing.
    dialog->selectNameFilter(filters.value(NISTType8ComboBox->currentIndex()));
    dialog->setDefaultSuffix(QStringLiteral("bin"));
    dialog->selectFile(replaceExtension(document_->navigation().currentFileName(), QStringLiteral(".bin")));
    const QString name = dialogs_->run(*dialog);
    if (name.isEmpty())
        return;
    // The filter chosen in the dialog, not the compression list, decides the form.
    const qsizetype index = filters.indexOf(dialog->selectedNameFilter());
    // The format codes must follow each other in filter order: the first filter gives
    // kFormatType8Uncompressed, the second that code plus 1. A filter that is not found has index
    // -1 and counts as the first.
    emit saveFileRequested(name, kFormatType8Uncompressed + int(index < 0 ? 0 : index));
}
