// The "NIST Type-8 image" page: opening and saving Type-8 signature images,
// whose width, height and storage form the user types or the geometry file
// beside the ".bin" file gives. An opened image becomes the document's
// picture; saving goes through the Image page's SaveFile (saveFileRequested).
#pragma once

#include <functional>

#include <QWidget>

#include "core/document.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QLabel;
class TFileDialogs;
class TKeyPreview;

class TType8Page : public QWidget {
    Q_OBJECT
public:
    TType8Page(lumora::ImageDocument *document, TFileDialogs *dialogs, TKeyPreview *keyPreview, QWidget *parent);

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

    // Whether the image view holds a picture (set by the window).
    std::function<bool()> outputImageHasPicture;

    void TabSheetNISTType8DataShow();
    void NISTType8OpenButtonClick();
    void NISTType8SaveButtonClick();

    // A file was opened: its size goes into the size fields.
    void documentPictureChanged(lumora::PictureSource source);

signals:
    void closeRequested();
    void saveFileRequested(const QString &name, int code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Enables or disables the controls the open procedure locks.
    void setControlsEnabled(bool enabled);

    lumora::ImageDocument *document_;
    TFileDialogs *dialogs_;
    TKeyPreview *keyPreview_;
};
