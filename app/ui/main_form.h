// The main window: pages, main menu, the state shared by all its pages, and
// the handlers of opening, saving, the image view and the keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <QUrl>

#include "core/type8.h"
// The pages are complete types here so that callers see them as widgets.
#include "ui/about_page.h"
#include "ui/converter_page.h"
#include "ui/type8_page.h"

class QAction;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class TImagePage;
class TImageControl;
class TMenuPage;
class TScrollBox;
class TWSQpropertiesForm;

// What the main window starts with.
struct StartOptions {
    QString iniFileName;      // empty: the executable's path with ".ini"
    QStringList arguments;    // the command-line arguments after the program name
};

class TLumoraMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TLumoraMainForm(const StartOptions &options = {}, QWidget *parent = nullptr);
    ~TLumoraMainForm() override;

    // Runs a file dialog; tests replace it. Returns true when a file was chosen.
    std::function<bool(QFileDialog &)> runFileDialog;

    // ---- pages and controls
    QTabWidget *LumoraPageControl;
    TMenuPage *TabSheetMenu;
    QWidget *TabSheetWSQproperties;
    TImagePage *TabSheetImage;
    TConverterPage *TabSheetConverter;
    QWidget *TabSheetFileBrowser;
    TType8Page *TabSheetNISTType8Data;
    TAboutPage *TabSheetAbout;

    QMenu *MenuFile, *MenuEdit, *MenuView, *MenuTools, *MenuHelp;
    QAction *MenuOpenImage, *MenuSaveImage, *MenuExit, *MenuCopy, *MenuPaste, *MenuZoomToolbar,
        *MenuFileConverter, *MenuNISTType8DataConverter, *MenuItemHelpContents,
        *MenuCheckForWSQUpdates, *MenuAboutLumora;

    TWSQpropertiesForm *WSQpropertiesForm = nullptr;
    QFileDialog *OpenDialog = nullptr;
    QFileDialog *SaveDialog = nullptr;

    // ---- state shared by the pages
    QImage SourceBitmap;
    int SourceWidth = 0, SourceHeight = 0;
    double AspectRatio = 0;
    QString LastOpenedFileName;
    QImage WorkImage;
    bool BatchMode = false;
    QString CurrentDirectory, PreviousDirectory, CurrentFileName;
    QStringList DirectoryImageList;
    bool DirectoryListValid = false;
    int DirectoryIndex = 0, LastShownIndex = -1;
    double ZoomFactor = 1.3, PreviousZoomFactor = 0;
    int DisplayWidth = 0, DisplayHeight = 0;
    bool ZoomSettingsExpanded = false, ImageDragging = false, PanelDragging = false;
    int DragOffsetX = 0, DragOffsetY = 0, PanelGrabX = 0, PanelGrabY = 0;
    bool DebugMode = false;
    QString IniFileName, ApplicationDirectory;
    QString DepthText;
    QElapsedTimer LoadStopwatch;
    int Type8Compression = 0, Type8Width = 0, Type8Height = 0;
    bool KeyPreview = true;
    // The batch converter's settings, kept in the settings file; its page binds
    // them to its controls.
    bool IncludeSubdirectories = false;
    QString InputDirectoryName, OutputDirectoryName;
    // The Type-8 page's "Invert colors of saved image".
    bool OutputInvertType8Image = false;

    // ---- Part handlers
    void FormCreate(const StartOptions &options);
    void FormShow();
    void FormClose();
    void FormKeyDownKey(int key, bool *handled = nullptr);
    void FormMouseWheelUp();
    void FormMouseWheelDown();
    void TabSheetMenuShow();
    void MenuFileClick();
    void MenuEditClick();
    void MenuZoomToolbarClick();
    void MenuItemHelpContentsClick();

    void OpenButtonClick();
    void OpenFile(const QString &name);
    void SaveButtonClick();
    void SaveFile(const QString &name, int code);
    void ShowWSQpropertiesForm();

    void ZoomInSpeedButtonClick();
    void ZoomOutSpeedButtonClick();
    void FitViewSpeedButtonClick();
    void OriginalSizeSpeedButtonClick();
    void RestoreOriginalSize();
    void ZoomTrackBarChange();
    void ZoomEditChange();
    void ZoomEditEnter();
    void ZoomEditExit();
    void MoreLessCornerButtonClick();
    void NextImageButtonClick();
    void PreviousImageButtonClick();
    void GetListOfImagesInCurrentDirectory();

    // ---- Type-8 page, clipboard, converter, update check, About page and the
    // memory-stream demonstration (each in its own source file)
    bool BatchStopRequested = false;
    int ConvertedFileCount = 0;
    QString LastInputBrowseDirectory, LastOutputBrowseDirectory;
    QByteArray DemoWsqBytes, DemoEncodedBytes;
    std::vector<uint8_t> DemoGrayImage, DemoMirroredImage;
    int DemoWidth = 0, DemoHeight = 0;
    TUpdateChecker *UpdateChecker = nullptr;
    // Opens an address in the desktop's web browser; tests replace it.
    std::function<void(const QUrl &)> openAddress;

    void CopyButtonClick();
    void PasteButtonClick();
    void TabSheetNISTType8DataShow();
    void NISTType8OpenButtonClick();
    void NISTType8SaveButtonClick();
    void InputFileFormatsCheckListBoxClickCheck(int item);
    void OpenInputDirectorySpeedButtonClick();
    void OpenOutputDirectorySpeedButtonClick();
    void StartBatchConversionButtonClick();
    void StopBatchConversionButtonClick();
    void MenuCheckForWSQUpdatesClick();
    void AboutButtonClick();
    void WSQtoStreamButtonClick();
    void StreamToWSQButtonClick();
    void TestMemoryLeakOpenButtonClick();
    void TestMemoryLeakSaveButtonClick();

    // ---- helpers for the pages
    QString statusText() const;
    void setStatusText(const QString &text);
    bool outputImageHasPicture() const;
    void setPageVisible(QWidget *page, bool visible);
    bool isPageVisible(QWidget *page) const;
    void showPage(QWidget *page);  // visible and active
    // Makes a picture current as opening does: sizes, view, Save enabled.
    void showNewImage(const QImage &image);

signals:
    // A new picture became the current one (opening, and later pasting and the
    // Type-8 page): pages that show its size follow it here.
    void currentImageChanged(int width, int height);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void buildMenu();
    void buildPages();
    void connectPages();  // the Type-8, converter and About pages, clipboard, demo
    void connectControls();
    void readSettings();
    void resample(int width, int height);
    void zoom(bool zoomIn);
    void navigate(int key);
    void setZoomEditText(const QString &text);
    bool zoomPanelEvent(QObject *watched, QEvent *event);
    bool outputImageMouse(QEvent *event);
    TScrollBox *scrollBox() const;
    TImageControl *outputImage() const;

    bool shownOnce_ = false;
    QString statusText_;
    int saveFilterIndex_ = 1;  // the save dialog's filter position, kept between uses
    bool zoomEditBusy_ = false;
    bool trackBarBusy_ = false;
    int wheelRemainder_ = 0;
};
