#include "ui/converter_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/converter.h"
#include "core/formats.h"
#include "core/view_math.h"
#include "imagelib.h"
#include "ui/main_form.h"
#include "ui/messages.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;

TConverterPage::TConverterPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheetConverter"));
    auto *layout = new QHBoxLayout(this);

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Input file formats"), this));
    InputFileFormatsCheckListBox = new QListWidget(this);
    InputFileFormatsCheckListBox->setObjectName(QStringLiteral("InputFileFormatsCheckListBox"));
    for (const QString &text : converterInputTexts()) {
        auto *item = new QListWidgetItem(text, InputFileFormatsCheckListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    left->addWidget(InputFileFormatsCheckListBox, 1);
    layout->addLayout(left, 3);

    auto *right = new QVBoxLayout;
    auto folderButton = [this](const char *name) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        return b;
    };
    right->addWidget(new QLabel(QStringLiteral("Input directory"), this));
    auto *inputRow = new QHBoxLayout;
    InputDirectoryNameEdit = new QLineEdit(this);
    InputDirectoryNameEdit->setObjectName(QStringLiteral("InputDirectoryNameEdit"));
    OpenInputDirectorySpeedButton = folderButton("OpenInputDirectorySpeedButton");
    inputRow->addWidget(InputDirectoryNameEdit, 1);
    inputRow->addWidget(OpenInputDirectorySpeedButton);
    right->addLayout(inputRow);
    IncludeSubdirectoriesCheckBox = new QCheckBox(QStringLiteral("Include subdirectories"), this);
    IncludeSubdirectoriesCheckBox->setObjectName(QStringLiteral("IncludeSubdirectoriesCheckBox"));
    right->addWidget(IncludeSubdirectoriesCheckBox);

    right->addWidget(new QLabel(QStringLiteral("Output directory"), this));
    auto *outputRow = new QHBoxLayout;
    OutputDirectoryNameEdit = new QLineEdit(this);
    OutputDirectoryNameEdit->setObjectName(QStringLiteral("OutputDirectoryNameEdit"));
    OpenOutputDirectorySpeedButton = folderButton("OpenOutputDirectorySpeedButton");
    outputRow->addWidget(OutputDirectoryNameEdit, 1);
    outputRow->addWidget(OpenOutputDirectorySpeedButton);
    right->addLayout(outputRow);

    right->addWidget(new QLabel(QStringLiteral("Output file format"), this));
    OutputFileTypeComboBox = new QComboBox(this);
    OutputFileTypeComboBox->setObjectName(QStringLiteral("OutputFileTypeComboBox"));
    OutputFileTypeComboBox->addItems(converterOutputTexts());
    OutputFileTypeComboBox->setCurrentIndex(0);
    OutputFileTypeComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    OutputFileTypeComboBox->setMinimumContentsLength(24);
    right->addWidget(OutputFileTypeComboBox);

    auto *buttons = new QHBoxLayout;
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    StartBatchConversionButton = button("StartBatchConversionButton", QStringLiteral("Start"));
    StopBatchConversionButton = button("StopBatchConversionButton", QStringLiteral("Stop"));
    CloseCoverterButton = button("CloseCoverterButton", QStringLiteral("Close"));
    buttons->addWidget(StartBatchConversionButton);
    buttons->addWidget(StopBatchConversionButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseCoverterButton);
    right->addSpacing(8);
    right->addLayout(buttons);

    ConvertProgressBar = new QProgressBar(this);
    ConvertProgressBar->setObjectName(QStringLiteral("ConvertProgressBar"));
    ConvertProgressBar->setRange(0, 100);
    ConvertProgressBar->setValue(0);
    ConvertProgressBar->setTextVisible(false);
    right->addWidget(ConvertProgressBar);
    ConvertProgressLabel = new QLabel(QStringLiteral("0 %"), this);
    ConvertProgressLabel->setObjectName(QStringLiteral("ConvertProgressLabel"));
    right->addWidget(ConvertProgressLabel);
    right->addStretch(1);

    ConverterStatusBar = new QStatusBar(this);
    ConverterStatusBar->setObjectName(QStringLiteral("ConverterStatusBar"));
    ConverterStatusBar->setSizeGripEnabled(false);
    ConverterStatusText = new QLabel(ConverterStatusBar);
    ConverterStatusText->setWordWrap(true);
    ConverterStatusBar->addWidget(ConverterStatusText, 1);
    right->addWidget(ConverterStatusBar);
    layout->addLayout(right, 2);
}

bool TConverterPage::isChecked(int item) const
{
    const QListWidgetItem *i = InputFileFormatsCheckListBox->item(item);
    return i && i->checkState() == Qt::Checked;
}

void TConverterPage::setChecked(int item, bool checked)
{
    if (QListWidgetItem *i = InputFileFormatsCheckListBox->item(item))
        i->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TConverterPage::setRunControlsEnabled(bool enabled)
{
    CloseCoverterButton->setEnabled(enabled);
    StartBatchConversionButton->setEnabled(enabled);
    OpenInputDirectorySpeedButton->setEnabled(enabled);
    OpenOutputDirectorySpeedButton->setEnabled(enabled);
    IncludeSubdirectoriesCheckBox->setEnabled(enabled);
    InputFileFormatsCheckListBox->setEnabled(enabled);
    OutputFileTypeComboBox->setEnabled(enabled);
    InputDirectoryNameEdit->setEnabled(enabled);
    OutputDirectoryNameEdit->setEnabled(enabled);
}

// ---------------------------------------------------------------- handlers

namespace {

QString withTrailingSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Shows a folder dialog through the window's dialog runner; empty when cancelled.
QString chooseFolder(TLumoraMainForm *form, const QString &title, const QString &start)
{
    QFileDialog dialog(form, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!form->runFileDialog(dialog) || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

}  // namespace

void TLumoraMainForm::InputFileFormatsCheckListBoxClickCheck(int item)
{
    if (item != 0)
        return;
    TConverterPage *page = TabSheetConverter;
    const bool all = page->isChecked(0);
    for (int i = 1; i <= 19; ++i)
        page->setChecked(i, all);
    page->setChecked(20, false);
}

void TLumoraMainForm::OpenInputDirectorySpeedButtonClick()
{
    if (LastInputBrowseDirectory.isEmpty())
        LastInputBrowseDirectory = ApplicationDirectory;
    QString input = chooseFolder(this, QStringLiteral("Select input directory"),
                                 LastInputBrowseDirectory);
    if (input.isEmpty())
        return;
    while (input.size() > 1 && input.endsWith(QLatin1Char('/')))
        input.chop(1);
    const QString output = withTrailingSeparator(input + QStringLiteral("_out"));
    input = withTrailingSeparator(input);
    LastInputBrowseDirectory = input;
    LastOutputBrowseDirectory = output;
    TabSheetConverter->InputDirectoryNameEdit->setText(input);
    TabSheetConverter->OutputDirectoryNameEdit->setText(output);
}

void TLumoraMainForm::OpenOutputDirectorySpeedButtonClick()
{
    if (LastOutputBrowseDirectory.isEmpty())
        LastOutputBrowseDirectory = ApplicationDirectory;
    const QString output = chooseFolder(this, QStringLiteral("Select output directory"),
                                        LastOutputBrowseDirectory);
    if (output.isEmpty())
        return;
    LastOutputBrowseDirectory = withTrailingSeparator(output);
    TabSheetConverter->OutputDirectoryNameEdit->setText(LastOutputBrowseDirectory);
}

void TLumoraMainForm::StopBatchConversionButtonClick()
{
    BatchStopRequested = true;
    TabSheetConverter->StopBatchConversionButton->setEnabled(false);
    TabSheetConverter->setRunControlsEnabled(true);
}

void TLumoraMainForm::StartBatchConversionButtonClick()
{
    TConverterPage *page = TabSheetConverter;
    KeyPreview = false;
    BatchMode = true;
    BatchStopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    page->setRunControlsEnabled(false);
    page->StopBatchConversionButton->setEnabled(true);
    ConvertedFileCount = 0;
    page->ConverterStatusText->clear();

    auto endRun = [&] {
        QApplication::restoreOverrideCursor();
        page->StopBatchConversionButton->setEnabled(false);
        page->setRunControlsEnabled(true);
        BatchMode = false;
        KeyPreview = true;
    };
    auto inform = [this](const QString &text) {
        MessageDlgEx(text, QMessageBox::Information, QMessageBox::Ok, this);
    };

    const QString inputText = page->InputDirectoryNameEdit->text();
    if (inputText.isEmpty()) {
        inform(QStringLiteral("Please select input directory."));
        endRun();
        return;
    }
    if (!QFileInfo(inputText).isDir()) {
        inform(QStringLiteral("Error: input directory\n") + inputText +
               QStringLiteral("\ndoes not exist"));
        page->ConverterStatusText->setText(batchCompletionText(BatchCounts{}));
        endRun();
        return;
    }
    const QString outputText = page->OutputDirectoryNameEdit->text();
    if (outputText.isEmpty()) {
        inform(QStringLiteral("Please select output directory."));
        endRun();
        return;
    }
    if (!QFileInfo(outputText).isDir()) {
        inform(QStringLiteral("Output directory\n") + outputText +
               QStringLiteral("\ndoes not exist.\nThe directory will be created."));
        if (!QDir().mkpath(outputText) || !QFileInfo(outputText).isDir()) {
            inform(QStringLiteral("Error: failed to create\n") + outputText +
                   QStringLiteral("\ndirectory."));
            endRun();
            return;
        }
    }

    page->ConvertProgressLabel->setText(QStringLiteral("0 %"));
    page->ConvertProgressBar->setValue(0);

    QList<bool> checked;
    for (int i = 0; i < page->InputFileFormatsCheckListBox->count(); ++i)
        checked.append(page->isChecked(i));
    const int outputItem = page->OutputFileTypeComboBox->currentIndex();
    const OutputForm *form = outputFormByCode(outputItem + 1);
    ConvertSettings settings;
    if (outputItem == 0) {
        ShowWSQpropertiesForm();
        const TWSQpropertiesForm *f = WSQpropertiesForm;
        bool ok = false;
        const double bitrate = readNumber(f->BitrateEdit->text(), &ok);
        settings.bitrate = ok ? bitrate : 0.75;
        const int ppi = numberLocale().toInt(f->ppiEdit->text().trimmed(), &ok);
        settings.ppi = ok ? ppi : 500;
        settings.comment = f->comment_textEdit->text();
    }
    settings.invertType8 = OutputInvertType8Image;

    BatchRequest request;
    request.inputDir = inputText;
    request.outputDir = outputText;
    request.extensions = converterExtensionList(checked);
    request.recursive = page->IncludeSubdirectoriesCheckBox->isChecked();
    request.outputExtension = form->extension;
    request.type8Output = form->code >= kFormatType8Uncompressed;
    const BatchPlan plan = planBatch(request);

    BatchCallbacks callbacks;
    callbacks.stopRequested = [this] { return BatchStopRequested; };
    callbacks.done = [this, page](const BatchTask &task, const ConvertResult &result) {
        switch (result.outcome) {
        case ConvertOutcome::Unreadable:
            showOpenFailure(result.open, this);
            break;
        case ConvertOutcome::WriteFailed:
        case ConvertOutcome::Refused:
            MessageDlgEx(result.message, QMessageBox::Information, QMessageBox::Ok, this);
            break;
        case ConvertOutcome::Converted:
        case ConvertOutcome::Interrupted:
            break;
        }
        page->ConvertProgressBar->setValue(task.position);
        page->ConvertProgressLabel->setText(batchProgressText(task.position, task.extension));
        QCoreApplication::processEvents();  // a Stop click is seen here
    };
    const BatchCounts counts = runBatch(plan, *form, settings, callbacks);
    ConvertedFileCount = counts.converted;
    page->ConverterStatusText->setText(batchCompletionText(counts));
    endRun();
}
