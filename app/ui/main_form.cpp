#include "ui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include "core/file_names.h"
#include "core/image_io.h"
#include "core/ini_file.h"
#include "core/navigation.h"
#include "core/view_math.h"
#include "imagelib.h"
#include "ui/about_page.h"
#include "ui/converter_page.h"
#include "ui/image_page.h"
#include "ui/key_map.h"
#include "ui/menu_page.h"
#include "ui/messages.h"
#include "ui/type8_page.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;

namespace {

const QString kCaption = QStringLiteral("Veltrano Lumora");
const QString kShowSection = QStringLiteral("Show");
const QString kConverterSection = QStringLiteral("Converter");

// Sees key presses before the focused control while the window's key preview
// is on (it is one object apart from the window so that the window's own
// filters on its controls are not run twice).
class KeyPreviewFilter : public QObject {
public:
    explicit KeyPreviewFilter(TLumoraMainForm *form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !form_->KeyPreview || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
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

QString defaultIniFileName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    return fileExtension(exe).isEmpty() ? exe + QStringLiteral(".ini")
                                        : replaceExtension(exe, QStringLiteral(".ini"));
}

}  // namespace

TLumoraMainForm::TLumoraMainForm(const StartOptions &options, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LumoraMainForm"));
    setWindowTitle(kCaption);
    resize(644, 629);
    runFileDialog = [](QFileDialog &dialog) { return dialog.exec() == QDialog::Accepted; };
    buildMenu();
    buildPages();
    connectControls();
    FormCreate(options);
    connectPages();
    WSQpropertiesForm = new TWSQpropertiesForm(this);
    qApp->installEventFilter(new KeyPreviewFilter(this));
}

TLumoraMainForm::~TLumoraMainForm() = default;

// ---------------------------------------------------------------- building

void TLumoraMainForm::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuMain"));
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
    MenuZoomToolbar->setCheckable(true);
    MenuTools = menu("MenuTools", QStringLiteral("Tools"));
    MenuFileConverter = item(MenuTools, "MenuFileConverter", QStringLiteral("File format converter"));
    MenuNISTType8DataConverter = item(MenuTools, "MenuNISTType8DataConverter",
                                      QStringLiteral("NIST Type-8 signature image converter"));
    MenuHelp = menu("MenuHelp", QStringLiteral("Help"));
    MenuItemHelpContents = item(MenuHelp, "MenuItemHelpContents", QStringLiteral("Help contents"));
    MenuCheckForWSQUpdates =
        item(MenuHelp, "MenuCheckForWSQUpdates", QStringLiteral("Check for updates"));
    MenuAboutLumora = item(MenuHelp, "MenuAboutLumora", QStringLiteral("About Lumora"));
}

void TLumoraMainForm::buildPages()
{
    LumoraPageControl = new QTabWidget(this);
    LumoraPageControl->setObjectName(QStringLiteral("LumoraPageControl"));
    LumoraPageControl->setDocumentMode(true);
    setCentralWidget(LumoraPageControl);
    auto placeholder = [this](const char *name) {
        auto *page = new QWidget(LumoraPageControl);
        page->setObjectName(QLatin1String(name));
        return page;
    };
    TabSheetMenu = new TMenuPage(LumoraPageControl);
    TabSheetWSQproperties = placeholder("TabSheetWSQproperties");
    TabSheetImage = new TImagePage(LumoraPageControl);
    TabSheetConverter = new TConverterPage(LumoraPageControl);
    TabSheetFileBrowser = placeholder("TabSheetFileBrowser");
    TabSheetNISTType8Data = new TType8Page(LumoraPageControl);
    TabSheetAbout = new TAboutPage(LumoraPageControl);
    LumoraPageControl->addTab(TabSheetMenu, QStringLiteral("Menu"));
    LumoraPageControl->addTab(TabSheetWSQproperties, QStringLiteral("WSQ properties"));
    LumoraPageControl->addTab(TabSheetImage, QStringLiteral("Image"));
    LumoraPageControl->addTab(TabSheetConverter, QStringLiteral("Converter"));
    LumoraPageControl->addTab(TabSheetFileBrowser, QStringLiteral("File Browser"));
    LumoraPageControl->addTab(TabSheetNISTType8Data, QStringLiteral("NIST Type-8 image"));
    LumoraPageControl->addTab(TabSheetAbout, QStringLiteral("About"));
}

void TLumoraMainForm::connectControls()
{
    connect(MenuFile, &QMenu::aboutToShow, this, &TLumoraMainForm::MenuFileClick);
    connect(MenuEdit, &QMenu::aboutToShow, this, &TLumoraMainForm::MenuEditClick);
    connect(MenuOpenImage, &QAction::triggered, this, &TLumoraMainForm::OpenButtonClick);
    connect(MenuSaveImage, &QAction::triggered, this, &TLumoraMainForm::SaveButtonClick);
    connect(MenuExit, &QAction::triggered, this, &QWidget::close);
    connect(MenuZoomToolbar, &QAction::triggered, this, &TLumoraMainForm::MenuZoomToolbarClick);
    connect(MenuFileConverter, &QAction::triggered, this, [this] { showPage(TabSheetConverter); });
    connect(MenuNISTType8DataConverter, &QAction::triggered, this,
            [this] { showPage(TabSheetNISTType8Data); });
    connect(MenuItemHelpContents, &QAction::triggered, this,
            &TLumoraMainForm::MenuItemHelpContentsClick);

    TMenuPage *menu = TabSheetMenu;
    connect(menu, &TMenuPage::shown, this, &TLumoraMainForm::TabSheetMenuShow);
    connect(menu->OpenButton, &QPushButton::clicked, this, &TLumoraMainForm::OpenButtonClick);
    connect(menu->SaveButton, &QPushButton::clicked, this, &TLumoraMainForm::SaveButtonClick);
    connect(menu->Type8SignatureButton, &QPushButton::clicked, this,
            [this] { showPage(TabSheetNISTType8Data); });
    connect(menu->ConverterButton, &QPushButton::clicked, this,
            [this] { showPage(TabSheetConverter); });

    TImagePage *page = TabSheetImage;
    connect(page->ZoomInSpeedButton, &QToolButton::clicked, this,
            &TLumoraMainForm::ZoomInSpeedButtonClick);
    connect(page->ZoomOutSpeedButton, &QToolButton::clicked, this,
            &TLumoraMainForm::ZoomOutSpeedButtonClick);
    connect(page->FitViewSpeedButton, &QToolButton::clicked, this,
            &TLumoraMainForm::FitViewSpeedButtonClick);
    connect(page->OriginalSizeSpeedButton, &QToolButton::clicked, this,
            &TLumoraMainForm::OriginalSizeSpeedButtonClick);
    connect(page->MoreLessCornerButton, &QPushButton::clicked, this,
            &TLumoraMainForm::MoreLessCornerButtonClick);
    connect(page->NextImageButton, &QPushButton::clicked, this,
            &TLumoraMainForm::NextImageButtonClick);
    connect(page->PreviousImageButton, &QPushButton::clicked, this,
            &TLumoraMainForm::PreviousImageButtonClick);
    connect(page->ZoomTrackBar, &QSlider::valueChanged, this, &TLumoraMainForm::ZoomTrackBarChange);
    connect(page->ZoomEdit, &QLineEdit::textChanged, this, &TLumoraMainForm::ZoomEditChange);
    connect(page->ProcessedImageScrollBox, &TScrollBox::resized, this,
            &TLumoraMainForm::RestoreOriginalSize);
    connect(page->ProcessedImageScrollBox, &TScrollBox::wheelStep, this,
            [this](bool down) { down ? FormMouseWheelDown() : FormMouseWheelUp(); });
    connect(page->ProcessedImageScrollBox, &TScrollBox::keyDown, this,
            [this](QKeyEvent *event, bool *handled) {
                // With key preview on, the window has seen this key already.
                if (!KeyPreview)
                    FormKeyDownKey(event->key(), handled);
            });
    connect(page->OutputImage, &TImageControl::mousePressed, this,
            [this](QMouseEvent *e) { outputImageMouse(e); });
    connect(page->OutputImage, &TImageControl::mouseMoved, this,
            [this](QMouseEvent *e) { outputImageMouse(e); });
    connect(page->OutputImage, &TImageControl::mouseReleased, this,
            [this](QMouseEvent *e) { outputImageMouse(e); });
    page->ZoomEdit->installEventFilter(this);
    page->ZoomPanel->installEventFilter(this);
    page->ZoomLabel->installEventFilter(this);
}

// ---------------------------------------------------------------- start and close

void TLumoraMainForm::FormCreate(const StartOptions &options)
{
    DebugMode = false;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
    }
    KeyPreview = true;
    BatchMode = false;
    WorkImage = QImage();
    CurrentDirectory.clear();
    PreviousDirectory.clear();
    CurrentFileName.clear();
    DirectoryListValid = false;
    DirectoryImageList.clear();
    DirectoryIndex = 0;
    LastShownIndex = -1;

    OpenDialog = new QFileDialog(this, QStringLiteral("Open"));
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    SaveDialog = new QFileDialog(this, QStringLiteral("Save"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog, true);

    // Zoom factor 1.3, track position 3, without running their change handlers.
    ZoomFactor = 1.3;
    zoomEditBusy_ = trackBarBusy_ = true;
    // "1.3" with the system's decimal separator, so that the field reads back.
    TabSheetImage->ZoomEdit->setText(shortestNumberText(1.3));
    TabSheetImage->ZoomTrackBar->setValue(zoomTrackPosition(1.3));
    zoomEditBusy_ = trackBarBusy_ = false;

    ZoomSettingsExpanded = false;
    TabSheetImage->setZoomPanelExpanded(false);

    ApplicationDirectory = QCoreApplication::applicationDirPath();
    IniFileName = options.iniFileName.isEmpty() ? defaultIniFileName() : options.iniFileName;
    readSettings();

    SourceBitmap = QImage();

    setPageVisible(TabSheetFileBrowser, false);
    setPageVisible(TabSheetNISTType8Data, false);
    setPageVisible(TabSheetConverter, false);
    setPageVisible(TabSheetAbout, false);
    setPageVisible(TabSheetWSQproperties, false);
    setPageVisible(TabSheetMenu, DebugMode);
    LumoraPageControl->setCurrentWidget(TabSheetImage);
    TabSheetMenu->NativeFileOpenDialogCheckBox->hide();

    if (!options.arguments.isEmpty())
        OpenFile(options.arguments.first());
}

void TLumoraMainForm::readSettings()
{
    const IniFile ini(IniFileName);
    const bool showZoom = ini.readBool(kShowSection, QStringLiteral("show_zoom_toolbar"), false);
    MenuZoomToolbar->setChecked(showZoom);
    TabSheetImage->ZoomPanel->setVisible(showZoom);
    IncludeSubdirectories =
        ini.readBool(kConverterSection, QStringLiteral("include_subdirectories"), false);
    InputDirectoryName = ini.readString(kConverterSection, QStringLiteral("input_directory"), {});
    OutputDirectoryName = ini.readString(kConverterSection, QStringLiteral("output_directory"), {});
    DebugMode = ini.readBool(kConverterSection, QStringLiteral("debug_Lumora"), false);
}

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
    IniFile ini(IniFileName);
    const bool showZoom = MenuZoomToolbar->isChecked();
    if (ini.readBool(kShowSection, QStringLiteral("show_zoom_toolbar"), false) != showZoom)
        ini.writeBool(kShowSection, QStringLiteral("show_zoom_toolbar"), showZoom);
    if (ini.readBool(kConverterSection, QStringLiteral("include_subdirectories"), false) !=
        IncludeSubdirectories)
        ini.writeBool(kConverterSection, QStringLiteral("include_subdirectories"),
                      IncludeSubdirectories);
    if (ini.readString(kConverterSection, QStringLiteral("input_directory"), {}) !=
        InputDirectoryName)
        ini.writeString(kConverterSection, QStringLiteral("input_directory"), InputDirectoryName);
    if (ini.readString(kConverterSection, QStringLiteral("output_directory"), {}) !=
        OutputDirectoryName)
        ini.writeString(kConverterSection, QStringLiteral("output_directory"), OutputDirectoryName);
    ini.save();  // a settings file that cannot be written is skipped
}

void TLumoraMainForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TLumoraMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TLumoraMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    RestoreOriginalSize();
}

// ---------------------------------------------------------------- pages and menus

void TLumoraMainForm::setPageVisible(QWidget *page, bool visible)
{
    LumoraPageControl->setTabVisible(LumoraPageControl->indexOf(page), visible);
}

bool TLumoraMainForm::isPageVisible(QWidget *page) const
{
    return LumoraPageControl->isTabVisible(LumoraPageControl->indexOf(page));
}

void TLumoraMainForm::showPage(QWidget *page)
{
    setPageVisible(page, true);
    LumoraPageControl->setCurrentWidget(page);
}

QString TLumoraMainForm::statusText() const { return statusText_; }

void TLumoraMainForm::setStatusText(const QString &text)
{
    // The status bar holds one line: line breaks of a comment show as spaces,
    // the whole text is the tool tip.
    statusText_ = text;
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    TabSheetImage->StatusText->setText(line);
    TabSheetImage->StatusText->setToolTip(text);
}

TScrollBox *TLumoraMainForm::scrollBox() const { return TabSheetImage->ProcessedImageScrollBox; }
TImageControl *TLumoraMainForm::outputImage() const { return TabSheetImage->OutputImage; }
bool TLumoraMainForm::outputImageHasPicture() const { return outputImage()->hasPicture(); }

void TLumoraMainForm::MenuFileClick() { MenuSaveImage->setEnabled(outputImageHasPicture()); }

void TLumoraMainForm::MenuEditClick()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    MenuPaste->setEnabled(mime && mime->hasImage());
    MenuCopy->setEnabled(outputImageHasPicture());
}

void TLumoraMainForm::TabSheetMenuShow()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    TabSheetMenu->PasteButton->setEnabled(mime && mime->hasImage());
    TabSheetMenu->CopyButton->setEnabled(outputImageHasPicture());
}

void TLumoraMainForm::MenuZoomToolbarClick()
{
    TabSheetImage->ZoomPanel->setVisible(MenuZoomToolbar->isChecked());
}

void TLumoraMainForm::MenuItemHelpContentsClick()
{
    MessageDlgEx(QStringLiteral(
                     "To open image press \u201cO\u201d key.\nTo save image press \u201cS\u201d "
                     "key.\n\nTo navigate through images in current directory please use "
                     "keyboard keys:\nPage Down, Page Up, right arrow, left arrow,\nor use mouse "
                     "wheel up and down.\n\nTo maximize window press Enter.\nTo close Lumora "
                     "press ESC."),
                 QMessageBox::Information, QMessageBox::Ok, this);
}

// ---------------------------------------------------------------- opening

void TLumoraMainForm::OpenButtonClick()
{
    KeyPreview = false;
    const QStringList filters = toNameFilters(openDialogFilter());
    const QString chosenFilter = OpenDialog->selectedNameFilter();
    OpenDialog->setNameFilters(filters);
    if (filters.contains(chosenFilter))
        OpenDialog->selectNameFilter(chosenFilter);
    if (runFileDialog(*OpenDialog) && !OpenDialog->selectedFiles().isEmpty()) {
        const QString name = OpenDialog->selectedFiles().first();
        BatchMode = false;
        const QString dir = QFileInfo(name).absolutePath() + QLatin1Char('/');
        CurrentDirectory = dir;
        if (dir != PreviousDirectory)
            DirectoryListValid = false;
        PreviousDirectory = dir;
        CurrentFileName = name;
        OpenFile(name);
    }
    KeyPreview = true;
}

void TLumoraMainForm::OpenFile(const QString &name)
{
    LastOpenedFileName = name;
    SourceWidth = 0;
    SourceHeight = 0;
    AspectRatio = 1;
    LoadStopwatch.start();
    if (!BatchMode) {
        setStatusText(QStringLiteral("Opening file ") + name);
        QCoreApplication::processEvents();
    }

    Type8Geometry geometry{Type8Compression, Type8Width, Type8Height};
    OpenResult result = openImageFile(name, geometry);
    if (readRoute(name) == ReadRoute::Type8) {
        Type8Compression = geometry.compression;
        Type8Width = geometry.width;
        Type8Height = geometry.height;
    }

    if (result.status != OpenStatus::Ok) {
        // The picture that was current stays on screen, but it no longer is the
        // file's: saving must not write it under the new name.
        if (result.status != OpenStatus::GeometryMissing &&
            result.status != OpenStatus::GeometryMalformed)
            SourceBitmap = QImage();
        showOpenFailure(result, this);
        return;
    }

    if (result.route == ReadRoute::Platform) {
        if (BatchMode)
            WorkImage = result.image;
        else
            outputImage()->setPicture(result.image);
    }
    SourceBitmap = result.image;
    DepthText = result.depthText;
    if (result.route == ReadRoute::Platform)
        setStatusText(QStringLiteral("Image info: width = %1, height = %2, depth = %3")
                          .arg(SourceBitmap.width())
                          .arg(SourceBitmap.height())
                          .arg(DepthText));
    if (BatchMode)
        return;

    showNewImage(SourceBitmap);
    const double ms = double(LoadStopwatch.nsecsElapsed()) / 1e6;
    setStatusText(imageInfoText(result, {Type8Compression, Type8Width, Type8Height}) +
                  QStringLiteral(", loading time = ") + loadingTimeText(ms) +
                  QStringLiteral(" ms"));
    setWindowTitle(fileNameOnly(name) + QStringLiteral(" - ") + kCaption);
}

void TLumoraMainForm::showNewImage(const QImage &image)
{
    SourceBitmap = image;
    TabSheetMenu->SaveButton->setEnabled(true);
    LumoraPageControl->setCurrentWidget(TabSheetImage);
    SourceWidth = image.width();
    SourceHeight = image.height();
    DisplayWidth = SourceWidth;
    DisplayHeight = SourceHeight;
    AspectRatio = SourceHeight == 0 ? 1.0 : double(SourceWidth) / double(SourceHeight);
    outputImage()->setPicture(SourceBitmap);
    scrollBox()->setImageBounds(0, 0, SourceWidth, SourceHeight);
    OriginalSizeSpeedButtonClick();
    emit currentImageChanged(SourceWidth, SourceHeight);
}

// ---------------------------------------------------------------- saving

void TLumoraMainForm::SaveButtonClick()
{
    KeyPreview = false;
    const QStringList filters = toNameFilters(saveDialogFilter());
    SaveDialog->setNameFilters(filters);
    SaveDialog->selectNameFilter(filters.value(saveFilterIndex_ - 1));
    SaveDialog->setDefaultSuffix(QStringLiteral("wsq"));
    SaveDialog->selectFile(replaceExtension(CurrentFileName,
                                            saveProposedExtension(saveFilterIndex_)));
    if (runFileDialog(*SaveDialog) && !SaveDialog->selectedFiles().isEmpty()) {
        const QString name = SaveDialog->selectedFiles().first();
        const qsizetype index = filters.indexOf(SaveDialog->selectedNameFilter());
        saveFilterIndex_ = index < 0 ? 1 : int(index) + 1;
        BatchMode = false;
        if (saveFilterIndex_ == 1)
            ShowWSQpropertiesForm();
        SaveFile(name, saveFilterIndex_);
    }
    KeyPreview = true;
}

void TLumoraMainForm::SaveFile(const QString &name, int code)
{
    Type8Geometry geometry{Type8Compression, Type8Width, Type8Height};
    const SaveResult result = saveImageFile(SourceBitmap, name, code,
                                            {LastOpenedFileName, OutputInvertType8Image}, geometry);
    Type8Compression = geometry.compression;
    Type8Width = geometry.width;
    Type8Height = geometry.height;
    if (result.status != SaveStatus::Ok)
        MessageDlgEx(result.message, QMessageBox::Information, QMessageBox::Ok, this);
}

void TLumoraMainForm::ShowWSQpropertiesForm()
{
    TWSQpropertiesForm *f = WSQpropertiesForm;
    f->ppiEdit->setText(QString::number(get_wsq_ppi()));
    f->BitrateEdit->setText(shortestNumberText(get_wsq_bitrate()));
    if (f->BitrateEdit->text().isEmpty())
        f->CompressionRatioLabel->setText(compressionRatioUnknownText());
    else if (get_wsq_bitrate() != 0)
        f->CompressionRatioLabel->setText(compressionRatioText(get_wsq_bitrate()));
    f->comment_textEdit->setText(QStringLiteral("Veltrano"));
    f->exec();  // however it is closed, the shown values apply
    bool ok = false;
    double bitrate = readNumber(f->BitrateEdit->text(), &ok);
    set_wsq_bitrate(ok ? bitrate : 0.75);
    const int ppi = numberLocale().toInt(f->ppiEdit->text().trimmed(), &ok);
    set_wsq_ppi(ok ? ppi : 500);
    set_wsq_comment(f->comment_textEdit->text().toUtf8().constData());
}

// ---------------------------------------------------------------- image view

void TLumoraMainForm::resample(int width, int height)
{
    if (width == SourceBitmap.width() && height == SourceBitmap.height())
        outputImage()->setPicture(SourceBitmap);
    else
        outputImage()->setPicture(SourceBitmap.scaled(width, height, Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation));
}

void TLumoraMainForm::zoom(bool zoomIn)
{
    KeyPreview = false;
    TabSheetImage->ZoomPanel->setEnabled(false);
    if (outputImageHasPicture()) {
        TScrollBox *box = scrollBox();
        const ZoomStep step = zoomStep(DisplayWidth, DisplayHeight, box->imageLeft(),
                                       box->imageTop(), box->width(), box->height(), ZoomFactor,
                                       zoomIn);
        if (step.accepted) {
            resample(step.width, step.height);
            box->setImageBounds(step.left, step.top, step.width, step.height);
            DisplayWidth = step.width;
            DisplayHeight = step.height;
        }
    }
    TabSheetImage->ZoomPanel->setEnabled(true);
    KeyPreview = true;
}

void TLumoraMainForm::ZoomInSpeedButtonClick() { zoom(true); }
void TLumoraMainForm::ZoomOutSpeedButtonClick() { zoom(false); }

void TLumoraMainForm::FitViewSpeedButtonClick()
{
    KeyPreview = false;
    TabSheetImage->ZoomPanel->setEnabled(false);
    if (outputImageHasPicture()) {
        TScrollBox *box = scrollBox();
        const FitResult fit = fitView(box->width(), box->height(), AspectRatio);
        if (fit.width > 0 && fit.height > 0) {
            resample(fit.width, fit.height);
            box->setImageBounds(fit.left, fit.top, fit.width, fit.height);
            DisplayWidth = fit.width;
            DisplayHeight = fit.height;
        }
    }
    TabSheetImage->ZoomPanel->setEnabled(true);
    KeyPreview = true;
}

void TLumoraMainForm::OriginalSizeSpeedButtonClick()
{
    KeyPreview = false;
    TabSheetImage->ZoomPanel->setEnabled(false);
    if (outputImageHasPicture() && !SourceBitmap.isNull()) {
        TScrollBox *box = scrollBox();
        const int w = SourceBitmap.width(), h = SourceBitmap.height();
        resample(w, h);
        const int r = (TabSheetImage->width() - w) / 2;
        const int t = (TabSheetImage->height() - h) / 2;
        // An image wider (taller) than the page starts at the left (top) edge
        // and the view scrolls to its middle.
        box->setImageBounds(r >= 1 ? r : 0, t >= 1 ? t : 0, w, h);
        if (r < 1)
            box->setHorizontalPosition((w - box->visibleWidth()) / 2);
        if (t < 1)
            box->setVerticalPosition((h - box->visibleHeight()) / 2);
        DisplayWidth = w;
        DisplayHeight = h;
    }
    TabSheetImage->ZoomPanel->setEnabled(true);
    KeyPreview = true;
}

void TLumoraMainForm::RestoreOriginalSize()
{
    if (!outputImageHasPicture())
        return;
    TScrollBox *box = scrollBox();
    const TImageControl *image = outputImage();
    box->setImagePosition((box->width() - image->width()) / 2,
                          (box->height() - image->height()) / 2);
}

void TLumoraMainForm::setZoomEditText(const QString &text)
{
    TabSheetImage->ZoomEdit->setText(text);
}

void TLumoraMainForm::ZoomTrackBarChange()
{
    if (trackBarBusy_)
        return;
    const QString text = shortestNumberText(zoomFactorForPosition(TabSheetImage->ZoomTrackBar->value()));
    zoomEditBusy_ = true;
    setZoomEditText(text);
    zoomEditBusy_ = false;
    bool ok = false;
    const double v = readNumber(text, &ok);
    if (ok)
        ZoomFactor = v;
}

void TLumoraMainForm::ZoomEditChange()
{
    if (zoomEditBusy_)
        return;
    QLineEdit *edit = TabSheetImage->ZoomEdit;
    auto current = [&](bool *ok) { return readNumber(edit->text(), ok); };
    if (edit->text().isEmpty())
        return;
    bool ok = false;
    double v = current(&ok);
    if (!ok) {
        showMessage({MessageKind::ErrorReport, QString(),
                     QStringLiteral("\"%1\" is not a valid floating point value").arg(edit->text())},
                    this);
        return;
    }
    if (v < 1) {
        showMessage({MessageKind::Plain, QString(), QStringLiteral("Zoom scale must be bigger than 1.0")},
                    this);
        setZoomEditText(shortestNumberText(PreviousZoomFactor));
    }
    v = current(&ok);
    if (ok && v > 2) {
        showMessage({MessageKind::Plain, QString(), QStringLiteral("Zoom scale must be less than 2.0")},
                    this);
        setZoomEditText(shortestNumberText(PreviousZoomFactor));
    }
    v = current(&ok);
    // A restored value outside 1..2 (nothing held yet) leaves the factor alone.
    if (!ok || v < 1 || v > 2)
        return;
    trackBarBusy_ = true;
    TabSheetImage->ZoomTrackBar->setValue(zoomTrackPosition(v));
    trackBarBusy_ = false;
    ZoomFactor = v;
}

void TLumoraMainForm::ZoomEditEnter()
{
    QLineEdit *edit = TabSheetImage->ZoomEdit;
    if (edit->text().isEmpty())
        return;
    bool ok = false;
    const double v = readNumber(edit->text(), &ok);
    if (ok)
        PreviousZoomFactor = v;
}

void TLumoraMainForm::ZoomEditExit()
{
    if (TabSheetImage->ZoomEdit->text().isEmpty())
        setZoomEditText(shortestNumberText(PreviousZoomFactor));
}

void TLumoraMainForm::MoreLessCornerButtonClick()
{
    ZoomSettingsExpanded = !ZoomSettingsExpanded;
    TabSheetImage->setZoomPanelExpanded(ZoomSettingsExpanded);
}

bool TLumoraMainForm::outputImageMouse(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    TScrollBox *box = scrollBox();
    TImageControl *image = outputImage();
    const QPoint global = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        DragOffsetX = global.x() - box->imageLeft();
        DragOffsetY = global.y() - box->imageTop();
        image->setCursor(Qt::ClosedHandCursor);
        return true;
    case QEvent::MouseMove:
        ImageDragging = mouse->buttons() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier;
        if (ImageDragging)
            box->setImagePosition(global.x() - DragOffsetX, global.y() - DragOffsetY);
        return true;
    case QEvent::MouseButtonRelease:
        image->setCursor(Qt::OpenHandCursor);
        return true;
    default:
        return false;
    }
}

bool TLumoraMainForm::zoomPanelEvent(QObject *watched, QEvent *event)
{
    QFrame *panel = TabSheetImage->ZoomPanel;
    auto *control = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (watched == panel) {
            panel->setCursor(Qt::ClosedHandCursor);
            const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
            PanelGrabX = p.x();
            PanelGrabY = p.y();
            PanelDragging = true;
        }
        return false;
    case QEvent::MouseMove:
        if (PanelDragging) {
            const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
            control->move(p.x() + control->x() - PanelGrabX, p.y() + control->y() - PanelGrabY);
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (PanelDragging) {
            panel->setCursor(Qt::OpenHandCursor);
            PanelDragging = false;
        }
        return false;
    default:
        return false;
    }
}

bool TLumoraMainForm::eventFilter(QObject *watched, QEvent *event)
{
    TImagePage *page = TabSheetImage;
    if (watched == page->ZoomEdit) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const KeyClass key = classifyKey(static_cast<QKeyEvent *>(event));
            if (!zoomEditKeyPasses(key, page->ZoomEdit->text(), numberLocale().decimalPoint().at(0)))
                return true;  // dropped
            break;
        }
        case QEvent::FocusIn:
            ZoomEditEnter();
            break;
        case QEvent::FocusOut:
            ZoomEditExit();
            break;
        default:
            break;
        }
        return false;
    }
    if (watched == page->ZoomPanel || watched == page->ZoomLabel)
        return zoomPanelEvent(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- keyboard and navigation

void TLumoraMainForm::FormKeyDownKey(int key, bool *handled)
{
    bool acted = false;
    KeyPreview = false;
    if (key == Qt::Key_Escape) {
        close();
        KeyPreview = true;
        if (handled)
            *handled = true;
        return;
    }
    if (LumoraPageControl->currentWidget() == TabSheetImage) {
        switch (key) {
        case Qt::Key_O:
            OpenButtonClick();
            acted = true;
            break;
        case Qt::Key_S:
            if (outputImageHasPicture())
                SaveButtonClick();
            acted = true;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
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
            acted = DirectoryImageList.size() >= 2;
            break;
        default:
            break;
        }
    }
    KeyPreview = true;
    if (handled)
        *handled = acted;
}

void TLumoraMainForm::navigate(int key)
{
    if (!DirectoryListValid)
        GetListOfImagesInCurrentDirectory();
    const int count = int(DirectoryImageList.size());
    if (count < 2)
        return;
    NavigationKey step = NavigationKey::Next;
    if (key == Qt::Key_Home)
        step = NavigationKey::First;
    else if (key == Qt::Key_End)
        step = NavigationKey::Last;
    else if (key == Qt::Key_Left || key == Qt::Key_PageUp)
        step = NavigationKey::Previous;
    DirectoryIndex = navigationIndex(step, DirectoryIndex, count);
    if (DirectoryIndex != LastShownIndex) {
        LastShownIndex = DirectoryIndex;
        OpenFile(DirectoryImageList.at(DirectoryIndex));
    }
    LastShownIndex = DirectoryIndex;
}

void TLumoraMainForm::NextImageButtonClick() { FormKeyDownKey(Qt::Key_Right); }
void TLumoraMainForm::PreviousImageButtonClick() { FormKeyDownKey(Qt::Key_Left); }

void TLumoraMainForm::FormMouseWheelDown()
{
    if (LumoraPageControl->currentWidget() == TabSheetImage)
        navigate(Qt::Key_Right);
}

void TLumoraMainForm::FormMouseWheelUp()
{
    if (LumoraPageControl->currentWidget() == TabSheetImage)
        navigate(Qt::Key_Left);
}

void TLumoraMainForm::wheelEvent(QWheelEvent *event)
{
    wheelRemainder_ += event->angleDelta().y();
    while (wheelRemainder_ >= 120 || wheelRemainder_ <= -120) {
        const bool down = wheelRemainder_ < 0;
        wheelRemainder_ += down ? 120 : -120;
        down ? FormMouseWheelDown() : FormMouseWheelUp();
    }
    event->accept();
}

void TLumoraMainForm::GetListOfImagesInCurrentDirectory()
{
    DirectoryIndex = 0;
    LastShownIndex = -1;
    DirectoryImageList = listImagesInDirectory(CurrentDirectory);
    const qsizetype at = DirectoryImageList.indexOf(CurrentFileName);
    if (at >= 0)
        DirectoryIndex = int(at);
    DirectoryListValid = true;
}
