#include "ui/type8_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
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
#include "core/type8.h"
#include "core/image_io.h"
#include "core/type8.h"
#include "type8/type8.h"
#include "ui/image_page.h"
#include "ui/key_map.h"
#include "ui/main_form.h"
#include "ui/menu_page.h"
#include "ui/messages.h"

using namespace lumora;

TType8Page::TType8Page(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheetNISTType8Data"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);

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
    DetectCompressionCheckBox = check("DetectCompressionCheckBox",
                                      QStringLiteral("Auto detect compression using file size"), true);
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
    NISTType8InfoMemo->setEnabled(false);
    NISTType8InfoMemo->setPlainText(QStringList{
        QStringLiteral("ANSI/NIST-ITL 1-2000 Type-8 signature image files do not contain width and "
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
}

void TType8Page::setControlsEnabled(bool enabled)
{
    NISTType8ComboBox->setEnabled(enabled);
    NISTType8CloseButton->setEnabled(enabled);
    NISTType8OpenButton->setEnabled(enabled);
    NISTType8SaveButton->setEnabled(enabled);
    setEnabled(enabled);
}

bool TType8Page::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == NISTType8WidthEdit || watched == NISTType8HeightEdit) &&
        event->type() == QEvent::KeyPress) {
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
    emit shown();
}

// ---------------------------------------------------------------- handlers

void TLumoraMainForm::TabSheetNISTType8DataShow()
{
    TabSheetNISTType8Data->NISTType8SaveButton->setEnabled(outputImageHasPicture());
}

void TLumoraMainForm::NISTType8OpenButtonClick()
{
    TType8Page *page = TabSheetNISTType8Data;
    KeyPreview = false;
    const QStringList filters = toNameFilters(type8OpenDialogFilter());
    OpenDialog->setNameFilters(filters);
    if (!runFileDialog(*OpenDialog) || OpenDialog->selectedFiles().isEmpty()) {
        KeyPreview = true;
        return;
    }
    const QString name = OpenDialog->selectedFiles().first();

    BatchMode = false;
    page->setControlsEnabled(false);
    page->NIST8StatusText->setText(QStringLiteral("Opening file ") + name);
    QCoreApplication::processEvents();

    auto finish = [&] {
        page->setControlsEnabled(true);
        page->NIST8StatusText->clear();
        KeyPreview = true;
    };

    Type8Compression = page->NISTType8ComboBox->currentIndex();
    const bool detect = page->DetectCompressionCheckBox->isChecked();
    Type8Width = type8SizeValue(page->NISTType8WidthEdit->text());
    Type8Height = type8SizeValue(page->NISTType8HeightEdit->text());

    // The geometry file beside the image replaces what the user typed.
    int compression = 0, width = 0, height = 0;
    const QByteArray path = QFile::encodeName(name);
    const int geometryStatus =
        QFileInfo(type8GeometryFileName(name)).isFile()
            ? read_type8_geometry(path.constData(), &compression, &width, &height)
            : TYPE8_GEOMETRY_OPEN_FAILED;
    if (geometryStatus == TYPE8_GEOMETRY_INPUT_ERROR) {
        showMessage({MessageKind::ErrorReport, QString(),
                     QStringLiteral("Error: a line of the file\n") + type8GeometryFileName(name) +
                         QStringLiteral("\nis not a valid integer value.")},
                    this);
        finish();
        return;
    }
    if (geometryStatus == TYPE8_GEOMETRY_OK) {
        Type8Compression = compression;
        Type8Width = width;
        Type8Height = height;
        page->NISTType8WidthEdit->setText(QString::number(width));
        page->NISTType8HeightEdit->setText(QString::number(height));
        if (compression == 0 || compression == 1)
            page->NISTType8ComboBox->setCurrentIndex(compression);
    }

    const QString sizeWarning = QStringLiteral("Warning: width and height must be from 1 to 4000");
    for (QLineEdit *field : {page->NISTType8WidthEdit, page->NISTType8HeightEdit}) {
        const int value = field == page->NISTType8WidthEdit ? Type8Width : Type8Height;
        if (value < 1 || value > kType8MaxSide) {
            field->setText(QStringLiteral("0"));
            MessageDlgEx(sizeWarning, QMessageBox::Information, QMessageBox::Ok, this);
            page->setControlsEnabled(true);
            KeyPreview = true;
            field->setFocus();
            return;
        }
    }

    const qint64 expected = type8ExpectedSize(Type8Width, Type8Height);
    const qint64 fileSize = QFileInfo(name).size();
    if (detect) {
        Type8Compression = type8CompressionBySize(fileSize, Type8Width, Type8Height);
        page->NISTType8ComboBox->setCurrentIndex(Type8Compression);
    }
    if (fileSize > expected)
        MessageDlgEx(QStringLiteral("Warning: file size larger than expected.\nMost probably image "
                                    "width or height should be bigger than currently set."),
                     QMessageBox::Information, QMessageBox::Ok, this);

    QByteArray data;
    QFile file(name);
    if (file.open(QIODevice::ReadOnly))
        data = Type8Compression == 0 ? file.read(expected) : file.readAll();
    const QImage picture = decodeType8Picture(
        data, {Type8Compression, Type8Width, Type8Height},
        page->InputInvertType8ImageCheckBox->isChecked());

    if (picture.isNull()) {
        SourceBitmap = QImage();
        SourceWidth = SourceHeight = 0;
        DisplayWidth = DisplayHeight = 0;
        showMessage({MessageKind::CaptionedError, QStringLiteral("WSQ library error"),
                     QStringLiteral("Unable to load file")},
                    this);
    } else {
        showNewImage(picture);
        setStatusText(QStringLiteral("Image info: width = ") + QString::number(picture.width()) +
                      QStringLiteral(", height = ") + QString::number(picture.height()) +
                      QStringLiteral(", compression = ") + page->NISTType8ComboBox->currentText() +
                      QStringLiteral(", depth = 1 bit"));
    }
    finish();
    setWindowTitle(fileNameOnly(name) + QStringLiteral(" - Veltrano Lumora"));
}

void TLumoraMainForm::NISTType8SaveButtonClick()
{
    TType8Page *page = TabSheetNISTType8Data;
    KeyPreview = false;
    const QStringList filters = toNameFilters(type8SaveDialogFilter());
    SaveDialog->setNameFilters(filters);
    SaveDialog->selectNameFilter(filters.value(page->NISTType8ComboBox->currentIndex()));
    SaveDialog->setDefaultSuffix(QStringLiteral("bin"));
    SaveDialog->selectFile(replaceExtension(CurrentFileName, QStringLiteral(".bin")));
    if (runFileDialog(*SaveDialog) && !SaveDialog->selectedFiles().isEmpty()) {
        const QString name = SaveDialog->selectedFiles().first();
        const qsizetype index = filters.indexOf(SaveDialog->selectedNameFilter());
        BatchMode = false;
        OutputInvertType8Image = page->OutputInvertType8ImageCheckBox->isChecked();
        SaveFile(name, 12 + int(index < 0 ? 0 : index) + 1);
    }
    KeyPreview = true;
}
