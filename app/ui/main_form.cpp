/*
 * Builds the main window, wires its pages to the document and to each other, and carries settings
 * from the settings file to the controls and back at closing. The constructor creates the shared
 * objects, then the pages that hold pointers to them, then the connections, and only then runs
 * FormCreate, which may already open a file. Keys reach FormKeyDownKey through an application-wide
 * filter or, while the key preview is off, from the image view. From there, as from the wheel,
 * stepping through the folder goes to the Image page. Pages are closed by hiding their tabs, so
 * they keep their state.
 */
#include "ui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "core/document.h"
#include "core/navigation.h"
#include "core/settings_location.h"
#include "core/viewer_settings.h"
#include "ui/about_page.h"
#include "ui/converter_page.h"
#include "ui/examiner_tools.h"
#include "ui/file_dialogs.h"
#include "ui/image_page.h"
#include "ui/key_preview.h"
#include "ui/menu_page.h"
#include "ui/messages.h"
#include "ui/transaction_page.h"
#include "ui/type8_page.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;

namespace {

const QString kCaption = QStringLiteral("Veltrano Lumora");

// Sees key presses before the focused control while the window's key preview
// is on (it is one object apart from the window so that the window's own
// filters on its controls are not run twice).
class KeyPreviewFilter : public QObject {
public:
    // The window owns the filter, and Qt drops a destroyed filter from the application by itself.
    explicit KeyPreviewFilter(TLumoraMainForm *form) : QObject(form), form_(form) {}

protected:
    // Installed on the application, this sees the events of its widgets and other objects alike,
    // so the first test sorts out nearly all of them. Returning true keeps the key from the
    // focused control; false lets it go on as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !form_->KeyPreview->enabled() || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Keys typed in another top-level window or while a modal dialog is open are left to that
        // window, so Escape in a dialog does not close the main window.
        if (widget->window() != form_ || QApplication::activeModalWidget())
            return false;
        // A key travels up from the focused control to the window; the window
        // looks at it once, at the control that received it first.
        if (widget != QApplication::focusWidget() && widget != form_)
            return false;
        bool handled = false;
        form_->FormKeyDownKey(static_cast<QKeyEvent *>(event)->key(), &handled);
        return handled;
    }

private:
    TLumoraMainForm *form_;
};

}  // namespace

// The order matters: the pages receive Document, FileDialogs, KeyPreview and WSQpropertiesForm as
// pointers, so these must exist before buildPages, and connectComponents needs the finished menu
// and pages.
TLumoraMainForm::TLumoraMainForm(const StartOptions &options, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LumoraMainForm"));
    setWindowTitle(kCaption);
    // The window is still hidden, so Qt holds the resize event back until it is shown; resizeEvent
    // uses TabSheetImage, which does not exist yet.
    resize(644, 629);
    Document = new ImageDocument(this);
    FileDialogs = new TFileDialogs(this);
    KeyPreview = new TKeyPreview;
    WSQpropertiesForm = new TWSQpropertiesForm(this);
    buildMenu();
    buildPages();
    Examiner = new TExaminerTools(this);
    connectComponents();
    // Comes after the connections because a file named at the start is opened here, and its
    // picture, title and status text travel through those signals.
    FormCreate(options);
    qApp->installEventFilter(new KeyPreviewFilter(this));
}

// The pages are deleted by Qt after this body has run, when their pointers to these two objects
// are no longer valid; a page's destructor must not use them.
TLumoraMainForm::~TLumoraMainForm()
{
    delete FileDialogs;
    delete KeyPreview;
}

// ---------------------------------------------------------------- building

void TLumoraMainForm::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuMain"));
    // Menus and actions get an object name besides the caption, so that they can be found by name;
    // the menu bar and the menus own what is added to them.
    auto menu = [bar](const char *name, const QString &caption) {
        QMenu *m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    auto item = [](QMenu *m, const char *name, const QString &caption) {
        QAction *a = m->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    MenuFile = menu("MenuFile", QStringLiteral("File"));
    MenuOpenImage = item(MenuFile, "MenuOpenImage", QStringLiteral("Open Image"));
    MenuSaveImage = item(MenuFile, "MenuSaveImage", QStringLiteral("Save Image"));
    MenuExit = item(MenuFile, "MenuExit", QStringLiteral("Exit"));
    MenuEdit = menu("MenuEdit", QStringLiteral("Edit"));
    MenuCopy = item(MenuEdit, "MenuCopy", QStringLiteral("Copy"));
    MenuPaste = item(MenuEdit, "MenuPaste", QStringLiteral("Paste"));
    MenuView = menu("MenuView", QStringLiteral("View"));
    MenuZoomToolbar = item(MenuView, "MenuZoomToolbar", QStringLiteral("Show zoom toolbar"));
    // Qt flips the check mark before it emits triggered, so MenuZoomToolbarClick can read the new
    // state from the action.
    MenuZoomToolbar->setCheckable(true);
    MenuTools = menu("MenuTools", QStringLiteral("Tools"));
    MenuFileConverter = item(MenuTools, "MenuFileConverter", QStringLiteral("File format converter"));
    MenuNISTType8DataConverter =
        item(MenuTools, "MenuNISTType8DataConverter", QStringLiteral("NIST Type-8 signature image converter"));
    MenuHelp = menu("MenuHelp", QStringLiteral("Help"));
    MenuItemHelpContents = item(MenuHelp, "MenuItemHelpContents", QStringLiteral("Help contents"));
    MenuCheckForWSQUpdates = item(MenuHelp, "MenuCheckForWSQUpdates", QStringLiteral("Check for updates"));
    MenuAboutLumora = item(MenuHelp, "MenuAboutLumora", QStringLiteral("About Lumora"));
}

// The order of the addTab calls sets the order of the tabs. The tabs start out visible here;
// FormCreate hides the ones that open on demand.
void TLumoraMainForm::buildPages()
{
    LumoraPageControl = new QTabWidget(this);
    LumoraPageControl->setObjectName(QStringLiteral("LumoraPageControl"));
    LumoraPageControl->setDocumentMode(true);
    setCentralWidget(LumoraPageControl);
    TabSheetMenu = new TMenuPage(Document, FileDialogs, LumoraPageControl);
    TabSheetImage = new TImagePage(Document, FileDialogs, WSQpropertiesForm, KeyPreview, LumoraPageControl);
    TabSheetConverter = new TConverterPage(FileDialogs, WSQpropertiesForm, KeyPreview, LumoraPageControl);
    TabSheetNISTType8Data = new TType8Page(Document, FileDialogs, KeyPreview, LumoraPageControl);
    TabSheetAbout = new TAboutPage(LumoraPageControl);
    TabSheetTransaction = new TTransactionPage(Document, LumoraPageControl);
    LumoraPageControl->addTab(TabSheetMenu, QStringLiteral("Menu"));
    LumoraPageControl->addTab(TabSheetImage, QStringLiteral("Image"));
    LumoraPageControl->addTab(TabSheetConverter, QStringLiteral("Converter"));
    LumoraPageControl->addTab(TabSheetNISTType8Data, QStringLiteral("NIST Type-8 image"));
    LumoraPageControl->addTab(TabSheetAbout, QStringLiteral("About"));
    LumoraPageControl->addTab(TabSheetTransaction, QStringLiteral("Transaction"));
}

// Every connection between the window, its pages, the document and the
// dialogs. Each page connects its own controls to its own handlers.
void TLumoraMainForm::connectComponents()
{
    TImagePage *image = TabSheetImage;
    TMenuPage *menu = TabSheetMenu;
    TType8Page *type8 = TabSheetNISTType8Data;
    TConverterPage *converter = TabSheetConverter;
    TAboutPage *about = TabSheetAbout;

    // The main menu.
    connect(MenuFile, &QMenu::aboutToShow, this, &TLumoraMainForm::MenuFileClick);
    // aboutToShow comes before the menu is drawn, so the items are enabled or greyed for the
    // picture and clipboard of that moment.
    connect(MenuEdit, &QMenu::aboutToShow, this, &TLumoraMainForm::MenuEditClick);
    connect(MenuOpenImage, &QAction::triggered, image, &TImagePage::OpenButtonClick);
    connect(MenuSaveImage, &QAction::triggered, image, &TImagePage::SaveButtonClick);
    // Exit goes through close, and so through closeEvent, which writes the settings.
    connect(MenuExit, &QAction::triggered, this, &QWidget::close);
    connect(MenuCopy, &QAction::triggered, menu, &TMenuPage::CopyButtonClick);
    connect(MenuPaste, &QAction::triggered, menu, &TMenuPage::PasteButtonClick);
    connect(MenuZoomToolbar, &QAction::triggered, this, &TLumoraMainForm::MenuZoomToolbarClick);
    connect(MenuFileConverter, &QAction::triggered, this, [this] { showPage(TabSheetConverter); });
    connect(MenuNISTType8DataConverter, &QAction::triggered, this, [this] { showPage(TabSheetNISTType8Data); });
    connect(MenuItemHelpContents, &QAction::triggered, this, &TLumoraMainForm::MenuItemHelpContentsClick);
    connect(MenuCheckForWSQUpdates, &QAction::triggered, about, &TAboutPage::MenuCheckForWSQUpdatesClick);
    connect(MenuAboutLumora, &QAction::triggered, about, &TAboutPage::AboutButtonClick);

    // The document: a new picture shows on the Image page, enables Save and
    // fills the Type-8 size fields; the caption names the file.
    connect(Document, &ImageDocument::pictureChanged, image, &TImagePage::showDocumentPicture);
    // Receivers run in the order they are connected. The Image page comes first, so the view
    // already has the new picture when the Menu and Type-8 pages are told, and the tab changes
    // last.
    connect(Document, &ImageDocument::pictureChanged, menu, &TMenuPage::documentPictureChanged);
    connect(Document, &ImageDocument::pictureChanged, type8, &TType8Page::documentPictureChanged);
    connect(Document, &ImageDocument::pictureChanged, this, [this](PictureSource source) {
        // A record chosen on the Transaction page shows there; the Image
        // page holds it for zoom, copy and Save.
        if (source != PictureSource::TransactionRecord)
            LumoraPageControl->setCurrentWidget(TabSheetImage);
    });
    connect(Document, &ImageDocument::statusTextChanged, image, &TImagePage::setStatusText);
    connect(Document, &ImageDocument::titleChanged, this,
            [this](const QString &fileName) { setWindowTitle(fileName + QStringLiteral(" - ") + kCaption); });

    // The image view: its keys go to the window's key handler when the key
    // preview has not seen them, its wheel steps through the folder.
    connect(image->ProcessedImageScrollBox, &TImageView::keyDown, this, [this](QKeyEvent *event, bool *handled) {
        // While the preview is on, the filter has already offered this key to FormKeyDownKey;
        // without the test one press could act twice.
        if (!KeyPreview->enabled())
            FormKeyDownKey(event->key(), handled);
    });
    // The view accepts its wheel events, so they do not go on to the window's own wheelEvent and
    // step a second time.
    connect(image->ProcessedImageScrollBox, &TImageView::wheelStep, this,
            [this](bool down) { down ? FormMouseWheelDown() : FormMouseWheelUp(); });

    // The Menu page.
    const auto viewHasPicture = [image] { return image->outputImageHasPicture(); };
    // The pages ask through this function instead of knowing the Image page. The captured pointer
    // holds as long as the window's pages do.
    menu->outputImageHasPicture = viewHasPicture;
    connect(menu->OpenButton, &QPushButton::clicked, image, &TImagePage::OpenButtonClick);
    connect(menu->SaveButton, &QPushButton::clicked, image, &TImagePage::SaveButtonClick);
    connect(menu->Type8SignatureButton, &QPushButton::clicked, this, [this] { showPage(TabSheetNISTType8Data); });
    connect(menu->ConverterButton, &QPushButton::clicked, this, [this] { showPage(TabSheetConverter); });
    connect(menu->AboutButton, &QPushButton::clicked, about, &TAboutPage::AboutButtonClick);
    connect(menu, &TMenuPage::openFileRequested, image, &TImagePage::OpenFile);
    connect(menu, &TMenuPage::saveFileRequested, image, &TImagePage::SaveFile);

    // The Type-8 page: it saves through the Image page's SaveFile; its
    // "Invert colors of saved image" applies to every Type-8 output.
    type8->outputImageHasPicture = viewHasPicture;
    connect(type8, &TType8Page::saveFileRequested, image, &TImagePage::SaveFile);
    // toggled fires only when the state changes, so the receivers have to start with the same
    // value as the check box; the Image page starts with false.
    connect(type8->OutputInvertType8ImageCheckBox, &QCheckBox::toggled, image, &TImagePage::setInvertType8Output);
    connect(type8->OutputInvertType8ImageCheckBox, &QCheckBox::toggled, converter,
            &TConverterPage::setInvertType8Output);
    connect(type8, &TType8Page::closeRequested, this, [this] { setPageVisible(TabSheetNISTType8Data, false); });

    // The converter and About pages.
    connect(converter, &TConverterPage::closeRequested, this, [this] { setPageVisible(TabSheetConverter, false); });
    connect(about, &TAboutPage::showRequested, this, [this] { showPage(TabSheetAbout); });
    connect(about, &TAboutPage::closeRequested, this, [this] { setPageVisible(TabSheetAbout, false); });

    // Transactions open on the Transaction page, which stays hidden until one is.
    connect(image, &TImagePage::transactionOpenRequested, this, [this](const QString &name) {
        // The tab appears only when the transaction could be opened; otherwise the current page
        // stays in front.
        if (TabSheetTransaction->openTransaction(name))
            showPage(TabSheetTransaction);
    });
}

// ---------------------------------------------------------------- start and close

void TLumoraMainForm::FormCreate(const StartOptions &options)
{
    DebugMode = false;
    // There may be no screen at all, in which case the window stays where it is. On an available
    // width of 1920 a window 644 wide is put (1920 - 644) / 2 = 638 from the left edge.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
    }
    KeyPreview->setEnabled(true);

    ApplicationDirectory = QCoreApplication::applicationDirPath();
    TabSheetConverter->ApplicationDirectory = ApplicationDirectory;
    // A settings file named in the start options wins over the one derived from the program's
    // path. The name has to be set before readSettings, and FormClose writes to the same file.
    IniFileName = options.iniFileName.isEmpty() ? settingsFileNameFor(QCoreApplication::applicationFilePath())
                                                : options.iniFileName;
    TabSheetAbout->IniFileName = IniFileName;
    Document->setSettingsFileName(IniFileName);
    readSettings();

    setPageVisible(TabSheetNISTType8Data, false);
    setPageVisible(TabSheetConverter, false);
    setPageVisible(TabSheetAbout, false);
    setPageVisible(TabSheetTransaction, false);
    setPageVisible(Examiner->ComparePage, false);
    // DebugMode has its value from readSettings by now, so the Menu page is visible only when the
    // settings ask for it.
    setPageVisible(TabSheetMenu, DebugMode);
    // Hiding the current tab makes the tab widget select another one, so the Image page is chosen
    // after the hiding is done.
    LumoraPageControl->setCurrentWidget(TabSheetImage);

    // Only the first argument is opened, and last of all, so that the picture meets the settings
    // and pages in their final state.
    if (!options.arguments.isEmpty())
        TabSheetImage->OpenFile(options.arguments.first());
}

void TLumoraMainForm::readSettings()
{
    const ViewerSettings settings = readViewerSettings(IniFileName);
    MenuZoomToolbar->setChecked(settings.showZoomToolbar);
    // setChecked does not emit triggered, so the panel must be set here as well to agree with the
    // menu item.
    TabSheetImage->setZoomPanelVisible(settings.showZoomToolbar);
    TabSheetConverter->IncludeSubdirectoriesCheckBox->setChecked(settings.includeSubdirectories);
    TabSheetConverter->InputDirectoryNameEdit->setText(settings.inputDirectory);
    TabSheetConverter->OutputDirectoryNameEdit->setText(settings.outputDirectory);
    DebugMode = settings.debugMode;
    Examiner->applySettings(settings);
    applyLibrarySettings(settings);
    TabSheetAbout->configureUpdateCheck(settings.updateUrl, settings.updateToken);
}

// Centres again, now with the window's frame: its size is known only once the window is shown, and
// FormCreate could count just the inner area. A frame 660 wide on 1920 goes to 630.
void TLumoraMainForm::FormShow()
{
    if (const QScreen *screen = this->screen()) {
        const QRect s = screen->availableGeometry();
        move(s.left() + (s.width() - frameGeometry().width()) / 2,
             s.top() + (s.height() - frameGeometry().height()) / 2);
    }
}

void TLumoraMainForm::FormClose()
{
    // Starts from the file's present content and replaces just the values the window and the
    // examiner's tools keep, so the other settings, such as the debug mode, are written back as
    // they were read.
    ViewerSettings settings = readViewerSettings(IniFileName);
    settings.showZoomToolbar = MenuZoomToolbar->isChecked();
    settings.includeSubdirectories = TabSheetConverter->IncludeSubdirectoriesCheckBox->isChecked();
    settings.inputDirectory = TabSheetConverter->InputDirectoryNameEdit->text();
    settings.outputDirectory = TabSheetConverter->OutputDirectoryNameEdit->text();
    Examiner->storeSettings(settings);
    // The user's configuration folder may not exist yet.
    QDir().mkpath(QFileInfo(IniFileName).absolutePath());
    writeViewerSettings(IniFileName, settings);  // a settings file that cannot be written is skipped
}

// Settings are saved on the way out, and the close is accepted whether or not they could be
// written.
void TLumoraMainForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TLumoraMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window can be shown more than once, for example after being hidden; only the first time
    // centres it, so a place the user chose later is kept.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TLumoraMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Runs on each resize of the window, including the first one Qt delivers at showing, so the
    // Image page must exist by then.
    TabSheetImage->RestoreOriginalSize();
}

// ---------------------------------------------------------------- pages and menus

void TLumoraMainForm::setPageVisible(QWidget *page, bool visible)
{
    // The tab is looked up by its page, so the callers do not depend on the order in which tabs
    // were added.
    LumoraPageControl->setTabVisible(LumoraPageControl->indexOf(page), visible);
}

bool TLumoraMainForm::isPageVisible(QWidget *page) const
{
    return LumoraPageControl->isTabVisible(LumoraPageControl->indexOf(page));
}

void TLumoraMainForm::showPage(QWidget *page)
{
    // The tab is made visible before it is selected, so the page in front has a tab to match.
    setPageVisible(page, true);
    LumoraPageControl->setCurrentWidget(page);
}

void TLumoraMainForm::MenuFileClick() { MenuSaveImage->setEnabled(TabSheetImage->outputImageHasPicture()); }

void TLumoraMainForm::MenuEditClick()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // mimeData can be null, so it is tested before it is asked for an image.
    MenuPaste->setEnabled(mime && mime->hasImage());
    MenuCopy->setEnabled(TabSheetImage->outputImageHasPicture());
}

void TLumoraMainForm::MenuZoomToolbarClick() { TabSheetImage->setZoomPanelVisible(MenuZoomToolbar->isChecked()); }

void TLumoraMainForm::MenuItemHelpContentsClick()
{
    MessageDlgEx(QStringLiteral("To open image press \u201cO\u201d key.\nTo save image press \u201cS\u201d "
                                "key.\n\nTo navigate through images in current directory please use "
                                "keyboard keys:\nPage Down, Page Up, right arrow, left arrow,\nor use mouse "
                                "wheel up and down.\n\n") +
                     TExaminerTools::helpText() +
                     QStringLiteral("To maximize window press Enter.\nTo close Lumora press ESC."),
                 QMessageBox::Information, QMessageBox::Ok, this);
}

// ---------------------------------------------------------------- keyboard and wheel

void TLumoraMainForm::FormKeyDownKey(int key, bool *handled)
{
    bool acted = false;
    // Switched off while the key is acted on, since a command may open a dialog or redraw the view
    // and keys arriving meanwhile must not start another one. Both ways out of this method switch
    // it on again, and a new early return would have to do so too.
    KeyPreview->setEnabled(false);
    // Escape is treated before the page test, so it works on whichever page is in front.
    if (key == Qt::Key_Escape) {
        // Measuring lines on the picture go first; then the window closes.
        if (!Examiner->escape())
            close();
        KeyPreview->setEnabled(true);
        if (handled)
            *handled = true;
        return;
    }
    // On other pages acted stays false, so letters and arrows reach the fields there.
    if (LumoraPageControl->currentWidget() == TabSheetImage) {
        switch (key) {
        case Qt::Key_O:
            TabSheetImage->OpenButtonClick();
            acted = true;
            break;
        case Qt::Key_S:
            if (TabSheetImage->outputImageHasPicture())
                TabSheetImage->SaveButtonClick();
            // S counts as handled even without a picture, when nothing is saved, so it goes no
            // further.
            acted = true;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Any of the three states leads back to the normal size; only a normal window is
            // maximized.
            if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
                showNormal();
            else
                showMaximized();
            acted = true;
            break;
        case Qt::Key_F1:
        case Qt::Key_Help:
            MenuItemHelpContentsClick();
            acted = true;
            break;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
        case Qt::Key_Right:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            navigate(key);
            // With fewer than two images in the list there is nowhere to step, so the key is
            // passed on and can scroll the view instead.
            acted = Document->navigation().list().size() >= 2;
            break;
        default: acted = Examiner->imageKey(key); break;
        }
    }
    KeyPreview->setEnabled(true);
    if (handled)
        *handled = acted;
}

void TLumoraMainForm::navigate(int key)
{
    // Next is the starting value and stands for Right and Page Down, which have no test of their
    // own; a new navigation key would also mean Next until it gets one.
    NavigationKey step = NavigationKey::Next;
    if (key == Qt::Key_Home)
        step = NavigationKey::First;
    else if (key == Qt::Key_End)
        step = NavigationKey::Last;
    else if (key == Qt::Key_Left || key == Qt::Key_PageUp)
        step = NavigationKey::Previous;
    TabSheetImage->navigate(step);
}

void TLumoraMainForm::FormMouseWheelDown()
{
    // The wheel can turn over any page, but steps through the folder only while the Image page is
    // in front.
    if (LumoraPageControl->currentWidget() == TabSheetImage)
        TabSheetImage->navigate(NavigationKey::Next);
}

void TLumoraMainForm::FormMouseWheelUp()
{
    if (LumoraPageControl->currentWidget() == TabSheetImage)
        TabSheetImage->navigate(NavigationKey::Previous);
}

void TLumoraMainForm::wheelEvent(QWheelEvent *event)
{
    // Takes the wheel events the controls under the pointer left unaccepted. This wheel_ is
    // separate from the image view's, so part of a notch turned there does not count here; a turn
    // of -360 gives n = -3 and three steps to the next image.
    for (int n = wheel_.add(event->angleDelta().y()); n != 0; n += n < 0 ? 1 : -1)
        n < 0 ? FormMouseWheelDown() : FormMouseWheelUp();
    event->accept();
}
