// The "Converter" page: every image of the checked input formats in a folder
// (tree) converted into one output format in a mirrored tree. The run is
// planned and carried out by the core's converter (core/batch_plan.h,
// core/converter.h), the one lumora-cli batch uses, on a worker thread: the
// window keeps answering its events while the page shows the progress, sees
// Stop between two files and reports every file that could not be read or
// written or was refused.
#pragma once

#include <QString>
#include <QThread>
#include <QWidget>

#include "core/batch_plan.h"
#include "core/converter.h"
#include "core/formats.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class TFileDialogs;
class TKeyPreview;
class TWSQpropertiesForm;

// The thread a converter page's run works on: the core's runBatch, asking
// between files whether to stop and reporting each file, through signals
// the page receives on its own thread.
class BatchWorker : public QThread {
    Q_OBJECT
public:
    BatchWorker(lumora::BatchPlan plan, lumora::OutputForm form, lumora::ConvertSettings settings);
    lumora::BatchCounts counts() const { return counts_; }

signals:
    void stopAsked(bool *stop);
    void fileDone(const lumora::BatchTask &task, const lumora::ConvertResult &result);

protected:
    void run() override;

private:
    lumora::BatchPlan plan_;
    lumora::OutputForm form_;
    lumora::ConvertSettings settings_;
    lumora::BatchCounts counts_;
};

class TConverterPage : public QWidget {
    Q_OBJECT
public:
    TConverterPage(TFileDialogs *dialogs, TWSQpropertiesForm *wsqProperties, TKeyPreview *keyPreview, QWidget *parent);

    QListWidget *InputFileFormatsCheckListBox;
    QLineEdit *InputDirectoryNameEdit;
    QToolButton *OpenInputDirectorySpeedButton;
    QCheckBox *IncludeSubdirectoriesCheckBox;
    QLineEdit *OutputDirectoryNameEdit;
    QToolButton *OpenOutputDirectorySpeedButton;
    QComboBox *OutputFileTypeComboBox;
    QPushButton *StartBatchConversionButton;
    QPushButton *StopBatchConversionButton;
    QPushButton *CloseCoverterButton;
    QProgressBar *ConvertProgressBar;
    QLabel *ConvertProgressLabel;
    QStatusBar *ConverterStatusBar;
    QLabel *ConverterStatusText;  // the status bar's one simple text

    // The state of a run.
    bool BatchStopRequested = false;
    int ConvertedFileCount = 0;
    QString LastInputBrowseDirectory, LastOutputBrowseDirectory;
    // The folder the browse buttons start in at first (the program's).
    QString ApplicationDirectory;

    void InputFileFormatsCheckListBoxClickCheck(int item);
    void OpenInputDirectorySpeedButtonClick();
    void OpenOutputDirectorySpeedButtonClick();
    void StartBatchConversionButtonClick();
    void StopBatchConversionButtonClick();

    bool isChecked(int item) const;
    void setChecked(int item, bool checked);
    // "Invert colors of saved image" of the Type-8 page, for Type-8 output.
    void setInvertType8Output(bool invert) { invertType8Output_ = invert; }

signals:
    void closeRequested();

private:
    // The controls a run locks (Stop is handled apart).
    void setRunControlsEnabled(bool enabled);
    // Runs the plan on a worker thread; returns when it has ended.
    lumora::BatchCounts runPlan(const lumora::BatchPlan &plan, const lumora::OutputForm &form,
                                const lumora::ConvertSettings &settings);
    // One file's result: its dialog when it failed, the progress.
    void showBatchFile(const lumora::BatchTask &task, const lumora::ConvertResult &result);

    TFileDialogs *dialogs_;
    TWSQpropertiesForm *wsqProperties_;
    TKeyPreview *keyPreview_;
    bool invertType8Output_ = false;
    bool checkingAll_ = false;
};
