// The "NIST Type-8 image" page: opening and saving Type-8 signature images,
// whose width, height and storage form the user types or the geometry file
// beside the ".bin" file gives. TLumoraMainForm handles its buttons.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QLabel;

class TType8Page : public QWidget {
    Q_OBJECT
public:
    explicit TType8Page(QWidget *parent);

    QLineEdit *NISTType8WidthEdit;
    QLineEdit *NISTType8HeightEdit;
    QComboBox *NISTType8ComboBox;
    QPushButton *NISTType8OpenButton;
    QPushButton *NISTType8SaveButton;
    QPushButton *NISTType8CloseButton;
    QCheckBox *InputInvertType8ImageCheckBox;
    QCheckBox *OutputInvertType8ImageCheckBox;
    QCheckBox *DetectCompressionCheckBox;
    QStatusBar *NIST8StatusBar;
    QLabel *NIST8StatusText;  // the status bar's one simple text
    QPlainTextEdit *NISTType8InfoMemo;

    // Enables or disables the controls the open procedure locks.
    void setControlsEnabled(bool enabled);

signals:
    void shown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
