// The "Converter" page: every image of the checked input formats in a folder
// (tree) converted into one output format in a mirrored tree. The run is
// planned and carried out by the core's converter (core/batch_plan.h,
// core/converter.h), the one lumora-cli batch uses; the page shows its
// progress, sees Stop between two files and reports every file that could not
// be read or written or was refused.
#pragma once

#include <QString>
#include <QWidget>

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

class TConverterPage : public QWidget {
    Q_OBJECT
public:
    TConverterPage(TFileDialogs *dialogs, TWSQpropertiesForm *wsqProperties,
                   TKeyPreview *keyPreview, QWidget *parent);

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

    TFileDialogs *dialogs_;
    TWSQpropertiesForm *wsqProperties_;
    TKeyPreview *keyPreview_;
    bool invertType8Output_ = false;
    bool checkingAll_ = false;
};
