/*
 * Builds the batch conversion page and drives a run from the checked formats and chosen folders to
 * the closing count. Start checks the folders, turns the controls into a request, has it planned
 * and gives the plan to a worker thread, while a nested event loop keeps the page responding. The
 * worker calls back through blocking signals, so the page's flags and widgets are touched on the
 * page's own thread. BatchStopRequested carries a Stop click to the run: Start clears it, Stop
 * sets it, and the worker's question between files reads it. The counts are read once the thread
 * has ended.
 */
#include "ui/converter_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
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

#include "core/batch_plan.h"
#include "core/converter.h"
#include "core/formats.h"
#include "ui/file_dialogs.h"
#include "ui/key_preview.h"
#include "ui/messages.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;

// Creates the widgets in layout order and connects them last, so filling the list and the combo
// box here triggers none of the handlers. The three helper objects are kept as plain pointers and
// must outlive the page.
TConverterPage::TConverterPage(TFileDialogs *dialogs, TWSQpropertiesForm *wsqProperties, TKeyPreview *keyPreview,
                               QWidget *parent)
    : QWidget(parent), dialogs_(dialogs), wsqProperties_(wsqProperties), keyPreview_(keyPreview)
{
    setObjectName(QStringLiteral("TabSheetConverter"));
    auto *layout = new QHBoxLayout(this);

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Input file formats"), this));
    InputFileFormatsCheckListBox = new QListWidget(this);
    InputFileFormatsCheckListBox->setObjectName(QStringLiteral("InputFileFormatsCheckListBox"));
    // A format's row in this list is its item number everywhere else: isChecked, setChecked, the
    // "All" rule and the flags handed to converterExtensionList all count rows in this order.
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
    // The width follows a minimum of 24 characters instead of the longest format text, so a long
    // entry cannot push the right column wide.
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
    // The bar runs from 0 to 100, so the positions set on it during a run have to be percentages.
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

    // itemChanged also fires for check marks set by code. Without the flag, "All" setting its rows
    // would re-enter this handler once for each row it changes.
    connect(InputFileFormatsCheckListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        // Only a click on "All" itself changes the other items.
        if (checkingAll_)
            return;
        checkingAll_ = true;
        InputFileFormatsCheckListBoxClickCheck(InputFileFormatsCheckListBox->row(item));
        checkingAll_ = false;
    });
    connect(OpenInputDirectorySpeedButton, &QToolButton::clicked, this,
            &TConverterPage::OpenInputDirectorySpeedButtonClick);
    connect(OpenOutputDirectorySpeedButton, &QToolButton::clicked, this,
            &TConverterPage::OpenOutputDirectorySpeedButtonClick);
    connect(StartBatchConversionButton, &QPushButton::clicked, this, &TConverterPage::StartBatchConversionButtonClick);
    connect(StopBatchConversionButton, &QPushButton::clicked, this, &TConverterPage::StopBatchConversionButtonClick);
    connect(CloseCoverterButton, &QPushButton::clicked, this, &TConverterPage::closeRequested);
}

// A row outside the list has no item and counts as unchecked.
bool TConverterPage::isChecked(int item) const
{
    const QListWidgetItem *i = InputFileFormatsCheckListBox->item(item);
    return i && i->checkState() == Qt::Checked;
}

// A row outside the list is ignored. A real change of state emits itemChanged, so callers that set
// several rows rely on checkingAll_ being set.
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

// Adds a slash only when there is none, so "/scans" and "/scans/" both give "/scans/". An empty
// path would become "/", the root, so callers rule that out first.
QString withTrailingSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

}  // namespace

// Row 0 drives rows 1 to 19 and clears row 20 whichever way it was switched. Checking it gives 1
// to 19 on and 20 off; unchecking it gives all of them off. A click on another row, say 5, returns
// at once and leaves row 0 as it was, so row 20 can only be chosen by its own click.
void TConverterPage::InputFileFormatsCheckListBoxClickCheck(int item)
{
    if (item != 0)
        return;
    const bool all = isChecked(0);
    for (int i = 1; i <= 19; ++i)
        setChecked(i, all);
    setChecked(20, false);
}

// Choosing an input folder also proposes the output folder beside it, replacing whatever the
// output field held. A cancelled dialog gives an empty name and changes neither field.
void TConverterPage::OpenInputDirectorySpeedButtonClick()
{
    if (LastInputBrowseDirectory.isEmpty())
        LastInputBrowseDirectory = ApplicationDirectory;
    QString input = dialogs_->chooseFolder(this, QStringLiteral("Select input directory"), LastInputBrowseDirectory);
    if (input.isEmpty())
        return;
    // Trailing slashes must go before "_out" is added, or the output would land inside the input
    // folder: "/scans/in/" becomes "/scans/in" and then "/scans/in_out/". The size test keeps a
    // bare "/" from being cut to nothing.
    while (input.size() > 1 && input.endsWith(QLatin1Char('/')))
        input.chop(1);
    const QString output = withTrailingSeparator(input + QStringLiteral("_out"));
    input = withTrailingSeparator(input);
    LastInputBrowseDirectory = input;
    LastOutputBrowseDirectory = output;
    InputDirectoryNameEdit->setText(input);
    OutputDirectoryNameEdit->setText(output);
}

// Changes the output side alone; the input folder and its remembered place stay as they are.
void TConverterPage::OpenOutputDirectorySpeedButtonClick()
{
    if (LastOutputBrowseDirectory.isEmpty())
        LastOutputBrowseDirectory = ApplicationDirectory;
    const QString output =
        dialogs_->chooseFolder(this, QStringLiteral("Select output directory"), LastOutputBrowseDirectory);
    if (output.isEmpty())
        return;
    LastOutputBrowseDirectory = withTrailingSeparator(output);
    OutputDirectoryNameEdit->setText(LastOutputBrowseDirectory);
}

// Only leaves a request: the worker thread is not interrupted, and the file being converted is
// finished before the flag is next asked for in runPlan.
void TConverterPage::StopBatchConversionButtonClick()
{
    BatchStopRequested = true;
    StopBatchConversionButton->setEnabled(false);
    setRunControlsEnabled(true);
}

// Runs a whole batch and returns when it is over. The checks go from cheap to costly, and nothing
// is planned or written until both folders exist and the WSQ dialog, if needed, was accepted. The
// pause object lives until the handler returns, on the early returns too.
void TConverterPage::StartBatchConversionButtonClick()
{
    KeyPreviewPause pause(keyPreview_);
    BatchStopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setRunControlsEnabled(false);
    StopBatchConversionButton->setEnabled(true);
    ConvertedFileCount = 0;
    ConverterStatusText->clear();

    // Has to run on each way out after this point. Override cursors are stacked by Qt, so a return
    // that skipped it would leave the wait cursor on and the controls locked.
    const auto endRun = [this] {
        QApplication::restoreOverrideCursor();
        StopBatchConversionButton->setEnabled(false);
        setRunControlsEnabled(true);
    };
    const auto inform = [this](const QString &text) {
        MessageDlgEx(text, QMessageBox::Information, QMessageBox::Ok, this);
    };

    const QString inputText = InputDirectoryNameEdit->text();
    if (inputText.isEmpty()) {
        inform(QStringLiteral("Please select input directory."));
        endRun();
        return;
    }
    // isDir is also false for a plain file of that name. This ending writes a completion text with
    // zero counts to the status bar, unlike the empty field, which leaves the status bar blank.
    if (!QFileInfo(inputText).isDir()) {
        inform(QStringLiteral("Error: input directory\n") + inputText + QStringLiteral("\ndoes not exist"));
        ConverterStatusText->setText(batchCompletionText(BatchCounts{}));
        endRun();
        return;
    }
    const QString outputText = OutputDirectoryNameEdit->text();
    if (outputText.isEmpty()) {
        inform(QStringLiteral("Please select output directory."));
        endRun();
        return;
    }
    if (!QFileInfo(outputText).isDir()) {
        inform(QStringLiteral("Output directory\n") + outputText +
               QStringLiteral("\ndoes not exist.\nThe directory will be created."));
        // The folder is looked up again after mkpath, so the run goes on only when a directory is
        // really there.
        if (!QDir().mkpath(outputText) || !QFileInfo(outputText).isDir()) {
            inform(QStringLiteral("Error: failed to create\n") + outputText + QStringLiteral("\ndirectory."));
            endRun();
            return;
        }
    }

    ConvertProgressLabel->setText(QStringLiteral("0 %"));
    ConvertProgressBar->setValue(0);

    // Combo rows count from 0 and format codes from 1: row 0 is code 1, row 4 is code 5. The
    // output texts must therefore stay in code order, and each row needs a form, since the result
    // is dereferenced at once.
    const OutputForm &form = *outputFormByCode(OutputFileTypeComboBox->currentIndex() + 1);
    ConvertSettings settings;
    settings.invertType8 = invertType8Output_;
    // The other formats skip the dialog and keep the default bitrate, ppi and comment of
    // ConvertSettings.
    if (form.code == kFormatWsq) {
        // Once per run; closing the dialog without OK ends the run.
        if (!wsqProperties_->ShowWSQpropertiesForm()) {
            endRun();
            return;
        }
        const WsqSettings wsq = wsqProperties_->settings();
        settings.bitrate = wsq.bitrate;
        settings.ppi = wsq.ppi;
        settings.comment = wsq.comment;
    }

    // One flag per row, row 0 included, so that a flag's index equals its item number.
    QList<bool> checked;
    for (int i = 0; i < InputFileFormatsCheckListBox->count(); ++i)
        checked.append(isChecked(i));
    BatchRequest request;
    request.inputDir = inputText;
    request.outputDir = outputText;
    request.extensions = converterExtensionList(checked);
    request.recursive = IncludeSubdirectoriesCheckBox->isChecked();
    request.outputExtension = form.extension;
    // Relies on the order of the format codes: each code from kFormatType8Uncompressed upwards is
    // treated as Type-8 output, so a new format of another kind must be numbered below it.
    request.type8Output = form.code >= kFormatType8Uncompressed;
    const BatchPlan plan = planBatch(request);

    const BatchCounts counts = runPlan(plan, form, settings);
    ConverterStatusText->setText(batchCompletionText(counts));
    endRun();
}

BatchCounts TConverterPage::runPlan(const BatchPlan &plan, const OutputForm &form, const ConvertSettings &settings)
{
    // The plan runs on a worker thread while this thread keeps answering the
    // window's events (it repaints, Stop can be clicked). Between two files
    // the worker asks whether Stop was clicked and hands each file's result
    // over (stopAsked and fileDone, blocking queued signals): the progress
    // and the dialog of a file that failed are shown before the next file
    // starts, and a Stop click that arrived before the question is seen.
    BatchWorker worker(plan, form, settings);
    // The pointer leads to a local variable in BatchWorker::run. The blocking connection holds the
    // worker until the answer is written; with a plain queued one the worker would read its
    // variable too early, and the write would come after it was gone.
    connect(
        &worker, &BatchWorker::stopAsked, this, [this](bool *stop) { *stop = BatchStopRequested; },
        Qt::BlockingQueuedConnection);
    connect(&worker, &BatchWorker::fileDone, this, &TConverterPage::showBatchFile, Qt::BlockingQueuedConnection);
    QEventLoop loop;
    // Connected before the start, so even an empty plan that ends at once cannot finish unnoticed
    // and leave the loop waiting for ever.
    connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    // finished is emitted while the thread is still winding up. Waiting here makes sure it has
    // ended before its counts are read and the local worker is destroyed, which Qt does not allow
    // for a running thread.
    worker.wait();
    return worker.counts();
}

// Called on the page's thread while the worker stands still in its emit, so task and result stay
// valid throughout, however long a dialog is open.
void TConverterPage::showBatchFile(const BatchTask &task, const ConvertResult &result)
{
    switch (result.outcome) {
    case ConvertOutcome::Unreadable: showOpenFailure(result.open, this); break;
    case ConvertOutcome::WriteFailed:
    case ConvertOutcome::Refused: MessageDlgEx(result.message, QMessageBox::Information, QMessageBox::Ok, this); break;
    case ConvertOutcome::Converted:
    case ConvertOutcome::Interrupted: break;
    }
    // Raised for each outcome except Refused, so a file that could not be read or written is
    // counted here as well.
    if (result.outcome != ConvertOutcome::Refused)
        ++ConvertedFileCount;
    ConvertProgressBar->setValue(task.position);
    ConvertProgressLabel->setText(batchProgressText(task.position, task.extension));
}

// Takes its arguments by value and moves them in, so the thread works on its own copies and shares
// no plan or settings with the page.
BatchWorker::BatchWorker(BatchPlan plan, OutputForm form, ConvertSettings settings)
    : plan_(std::move(plan)), form_(std::move(form)), settings_(std::move(settings))
{}

// Runs on the worker thread and touches no widget; both callbacks reach the page by signal.
// counts_ is written once, at the end, and must not be read before the thread has ended.
void BatchWorker::run()
{
    BatchCallbacks callbacks;
    callbacks.stopRequested = [this] {
        // Starts as false, so a run with nothing connected to stopAsked simply goes on.
        bool stop = false;
        emit stopAsked(&stop);
        return stop;
    };
    callbacks.done = [this](const BatchTask &task, const ConvertResult &result) { emit fileDone(task, result); };
    counts_ = runBatch(plan_, form_, settings_, callbacks);
}
