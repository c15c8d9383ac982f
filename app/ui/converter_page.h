// The "Converter" page: every image of the checked input formats in a
// directory tree converted into one output format in a mirrored tree.
// TLumoraMainForm runs the conversion through its OpenFile and SaveFile.
#pragma once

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

class TConverterPage : public QWidget {
    Q_OBJECT
public:
    explicit TConverterPage(QWidget *parent);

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

    bool isChecked(int item) const;
    void setChecked(int item, bool checked);
    // The controls a run locks (Stop is handled apart).
    void setRunControlsEnabled(bool enabled);
};
