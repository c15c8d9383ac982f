// The main window: the window itself, its main menu, the page control with
// its tabs, the key preview with the global key handler, the settings file,
// and the wiring of the pages, the document and the dialogs in one place
// (connectComponents). The pages own their controls, handlers and state.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include "ui/image_view.h"

class QAction;
class QMenu;
class QTabWidget;
class TAboutPage;
class TConverterPage;
class TExaminerTools;
class TFileDialogs;
class TImagePage;
class TKeyPreview;
class TMenuPage;
class TTransactionPage;
class TType8Page;
class TWSQpropertiesForm;

namespace lumora {
class ImageDocument;
}

// What the main window starts with.
struct StartOptions {
    QString iniFileName;    // empty: the executable's path with ".ini"
    QStringList arguments;  // the command-line arguments after the program name
};

class TLumoraMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TLumoraMainForm(const StartOptions &options = {}, QWidget *parent = nullptr);
    ~TLumoraMainForm() override;

    // ---- what the window holds
    lumora::ImageDocument *Document;
    TFileDialogs *FileDialogs;
    TKeyPreview *KeyPreview;
    TWSQpropertiesForm *WSQpropertiesForm;

    QTabWidget *LumoraPageControl;
    TMenuPage *TabSheetMenu;
    TImagePage *TabSheetImage;
    TConverterPage *TabSheetConverter;
    TType8Page *TabSheetNISTType8Data;
    TTransactionPage *TabSheetTransaction;
    TAboutPage *TabSheetAbout;
    TExaminerTools *Examiner;  // measuring, adjusting, comparing (its menus, dock and page)

    QMenu *MenuFile, *MenuEdit, *MenuView, *MenuTools, *MenuHelp;
    QAction *MenuOpenImage, *MenuSaveImage, *MenuExit, *MenuCopy, *MenuPaste, *MenuZoomToolbar, *MenuFileConverter,
        *MenuNISTType8DataConverter, *MenuItemHelpContents, *MenuCheckForWSQUpdates, *MenuAboutLumora;

    bool DebugMode = false;
    QString IniFileName, ApplicationDirectory;

    // ---- the window's handlers
    void FormCreate(const StartOptions &options);
    void FormShow();
    void FormClose();
    // The global key handler; handled is set when the key was acted on.
    void FormKeyDownKey(int key, bool *handled = nullptr);
    void FormMouseWheelUp();
    void FormMouseWheelDown();
    void MenuFileClick();
    void MenuEditClick();
    void MenuZoomToolbarClick();
    void MenuItemHelpContentsClick();

    void setPageVisible(QWidget *page, bool visible);
    bool isPageVisible(QWidget *page) const;
    void showPage(QWidget *page);  // visible and active

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void buildMenu();
    void buildPages();
    void connectComponents();
    void readSettings();
    void navigate(int key);

    bool shownOnce_ = false;
    TWheelNotches wheel_;
};
