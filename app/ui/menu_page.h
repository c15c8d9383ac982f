// The developer page ("Menu" tab, shown only in debug mode): buttons for the
// main commands, the clipboard commands, the WSQ memory-stream demonstration
// and the leak tests, which open or save one file many times.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QWidget>

#include "core/document.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TFileDialogs;

class TMenuPage : public QWidget {
    Q_OBJECT
public:
    TMenuPage(lumora::ImageDocument *document, TFileDialogs *dialogs, QWidget *parent);

    QPushButton *OpenButton;
    QPushButton *SaveButton;
    QPushButton *WSQtoStreamButton;
    QPushButton *StreamToWSQButton;
    QPushButton *Type8SignatureButton;
    QPushButton *ConverterButton;
    QPushButton *AboutButton;
    QPushButton *CopyButton;
    QPushButton *PasteButton;
    QPushButton *TestMemoryLeakOpenButton;
    QPushButton *TestMemoryLeakSaveButton;
    QLineEdit *TestMemoryLeakEdit;
    QLabel *TestMemoryLeakLabel;

    // The memory-stream demonstration's state.
    QByteArray DemoWsqBytes, DemoEncodedBytes;
    std::vector<uint8_t> DemoGrayImage, DemoMirroredImage;
    int DemoWidth = 0, DemoHeight = 0;

    // Whether the image view holds a picture (set by the window).
    std::function<bool()> outputImageHasPicture;

    void TabSheetMenuShow();
    void CopyButtonClick();
    void PasteButtonClick();
    void WSQtoStreamButtonClick();
    void StreamToWSQButtonClick();
    void TestMemoryLeakOpenButtonClick();
    void TestMemoryLeakSaveButtonClick();

    // A picture became current: Save is enabled unless it was pasted.
    void documentPictureChanged(lumora::PictureSource source);

signals:
    // The leak tests' openings and savings, done by the Image page's OpenFile
    // and SaveFile.
    void openFileRequested(const QString &name);
    void saveFileRequested(const QString &name, int code);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A leak test: both buttons disabled while cycle runs the given number of
    // cycles, then the finished message.
    void runLeakTest(const std::function<void(qint64 cycles)> &cycle, const QString &finished);

    lumora::ImageDocument *document_;
    TFileDialogs *dialogs_;
};
