// The developer test page ("Menu" tab), shown only in debug mode.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

class TMenuPage : public QWidget {
    Q_OBJECT
public:
    explicit TMenuPage(QWidget *parent);

    QLineEdit *DownloadURLEdit;
    QGroupBox *OpenRadioGroup;
    QRadioButton *OpenFileRadioButton;
    QRadioButton *OpenURLRadioButton;
    QPushButton *OpenButton;
    QPushButton *SaveButton;
    QPushButton *WSQtoStreamButton;
    QPushButton *StreamToWSQButton;
    QPushButton *Type8SignatureButton;
    QPushButton *ConverterButton;
    QPushButton *AboutButton;
    QCheckBox *ZoomToolBarCheckBox;
    QCheckBox *NativeFileOpenDialogCheckBox;
    QPushButton *CopyButton;
    QPushButton *PasteButton;
    QPushButton *TestMemoryLeakOpenButton;
    QPushButton *TestMemoryLeakSaveButton;
    QLineEdit *TestMemoryLeakEdit;
    QLabel *TestMemoryLeakLabel;

signals:
    void shown();

protected:
    void showEvent(QShowEvent *event) override;
};
