/*
 * Builds the examiner's menus, the Adjustments dock and the Compare page, and joins them to the
 * main form's picture view. Menu commands and single keys meet in the same actions. Their signals
 * then change the Image page's view, the compare canvases or the document. Adjusting, turning and
 * flipping go to whichever view is the panel's current target, which follows the current page and
 * the active compare canvas. The view holds the state of rulers, grid, units, boxes and tool, so
 * settings are read from it and the menu ticks are copied from it. The form's pages, menus and
 * document must exist before construction.
 */
#include "ui/examiner_tools.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include "core/document.h"
#include "core/formats.h"
#include "core/raster.h"
#include "core/transaction.h"
#include "ui/adjust_panel.h"
#include "ui/exam_view.h"
#include "ui/file_dialogs.h"
#include "ui/image_page.h"
#include "ui/key_preview.h"
#include "ui/main_form.h"
#include "ui/messages.h"
#include "ui/transaction_page.h"

using namespace lumora;

namespace {

// Millimetres between grid lines. The index ties each step to MenuGridStep, and the loops in this
// code count to 3, so adding a step means changing the array, the loops and the member together.
const int kGridSteps[3] = {1, 5, 10};

// A menu command; its key is handled by the window's key handler, so the
// text only shows it (after a tab).
QAction *command(QMenu *menu, const char *name, const QString &caption, const QString &key = {}, bool checkable = false)
{
    // Qt draws the text after a tab in the shortcut column, so "Rulers", a tab and "R" looks like
    // a shortcut. No QKeySequence is set, otherwise the key could act both here and in imageKey.
    QAction *a = menu->addAction(key.isEmpty() ? caption : caption + QLatin1Char('\t') + key);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(checkable);
    return a;
}

}  // namespace

// The order matters: connectComponents uses the page, panel and dock made here and the actions
// made by buildMenus, and the target can be set only once the panel exists.
TExaminerTools::TExaminerTools(TLumoraMainForm *form) : QObject(form), form_(form)
{
    ComparePage = new TComparePage(form->LumoraPageControl);
    form->LumoraPageControl->addTab(ComparePage, QStringLiteral("Compare"));
    // Made without a parent because setWidget below hands the panel to the dock, which then owns
    // it.
    AdjustPanel = new TAdjustPanel(nullptr);
    AdjustDock = new QDockWidget(QStringLiteral("Adjustments"), form);
    // QMainWindow finds docks by object name when it saves and restores its layout, so changing
    // this name loses the stored position.
    AdjustDock->setObjectName(QStringLiteral("AdjustDock"));
    AdjustDock->setWidget(AdjustPanel);
    AdjustDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                            QDockWidget::DockWidgetFloatable);
    form->addDockWidget(Qt::RightDockWidgetArea, AdjustDock);
    // Hidden before the signals are connected, so this first hide does not reach the visibility
    // handler. MenuAdjustPanel starts unticked, which agrees with it.
    AdjustDock->hide();
    buildMenus();
    connectComponents();
    setAdjustTarget(form->TabSheetImage->ExamView);
}

// Creates the actions without connecting them; connectComponents does that afterwards. Object
// names let the actions be found by name, and the key shown beside a caption has to match its case
// in imageKey.
void TExaminerTools::buildMenus()
{
    TLumoraMainForm *f = form_;
    // File: Save as shown, after Save Image.
    MenuSaveAsShown = new QAction(QStringLiteral("Save as shown\u2026"), f->MenuFile);
    MenuSaveAsShown->setObjectName(QStringLiteral("MenuSaveAsShown"));
    // Both insertions go directly before Exit, so the order becomes Save as shown, separator,
    // Exit.
    f->MenuFile->insertAction(f->MenuExit, MenuSaveAsShown);
    f->MenuFile->insertSeparator(f->MenuExit);

    // View: rulers, grid, units, finger boxes.
    QMenu *view = f->MenuView;
    view->addSeparator();
    MenuRulers = command(view, "MenuRulers", QStringLiteral("Rulers"), QStringLiteral("R"), true);
    MenuGrid = command(view, "MenuGrid", QStringLiteral("Grid"), QStringLiteral("G"), true);
    QMenu *steps = view->addMenu(QStringLiteral("Grid step"));
    steps->setObjectName(QStringLiteral("MenuGridSteps"));
    // An action group is exclusive by default, so choosing one step unticks the other two. The
    // units group below works the same way.
    gridGroup_ = new QActionGroup(this);
    for (int i = 0; i < 3; ++i) {
        MenuGridStep[i] = command(steps, "MenuGridStep", QStringLiteral("%1 mm").arg(kGridSteps[i]), {}, true);
        // Replaces the shared name given by command with one that carries the step in millimetres,
        // not the index: MenuGridStep1, MenuGridStep5 and MenuGridStep10.
        MenuGridStep[i]->setObjectName(QStringLiteral("MenuGridStep%1").arg(kGridSteps[i]));
        gridGroup_->addAction(MenuGridStep[i]);
    }
    QMenu *units = view->addMenu(QStringLiteral("Units"));
    units->setObjectName(QStringLiteral("MenuUnits"));
    unitGroup_ = new QActionGroup(this);
    // Both units show U because the key switches to the unit not in use; imageKey picks which of
    // the two actions to trigger.
    MenuUnitsMm = command(units, "MenuUnitsMm", QStringLiteral("Millimetres"), QStringLiteral("U"), true);
    MenuUnitsIn = command(units, "MenuUnitsIn", QStringLiteral("Inches"), QStringLiteral("U"), true);
    unitGroup_->addAction(MenuUnitsMm);
    unitGroup_->addAction(MenuUnitsIn);
    MenuFingerBoxes = command(view, "MenuFingerBoxes", QStringLiteral("Finger boxes"), QStringLiteral("B"), true);
    MenuSetResolution = command(view, "MenuSetResolution", QStringLiteral("Set resolution\u2026"), QStringLiteral("P"));

    // Examine: the tools on the picture.
    MenuExamine = new QMenu(QStringLiteral("Examine"), f);
    MenuExamine->setObjectName(QStringLiteral("MenuExamine"));
    f->menuBar()->insertMenu(f->MenuTools->menuAction(), MenuExamine);
    QMenu *e = MenuExamine;
    MenuMeasureTool = command(e, "MenuMeasureTool", QStringLiteral("Measure"), QStringLiteral("M"), true);
    MenuClearMeasurements =
        command(e, "MenuClearMeasurements", QStringLiteral("Clear measurements"), QStringLiteral("Esc"));
    e->addSeparator();
    MenuAdjustPanel = command(e, "MenuAdjustPanel", QStringLiteral("Adjustments panel"), QStringLiteral("A"), true);
    MenuInvert = command(e, "MenuInvert", QStringLiteral("Invert"), QStringLiteral("I"), true);
    MenuEqualize = command(e, "MenuEqualize", QStringLiteral("Equalize histogram"), QStringLiteral("E"), true);
    MenuResetView = command(e, "MenuResetView", QStringLiteral("Reset view"), QStringLiteral("N"));
    e->addSeparator();
    MenuRotateLeft = command(e, "MenuRotateLeft", QStringLiteral("Rotate left"), QStringLiteral("["));
    MenuRotateRight = command(e, "MenuRotateRight", QStringLiteral("Rotate right"), QStringLiteral("]"));
    MenuFlipHorizontal = command(e, "MenuFlipHorizontal", QStringLiteral("Flip horizontally"), QStringLiteral("H"));
    MenuFlipVertical = command(e, "MenuFlipVertical", QStringLiteral("Flip vertically"), QStringLiteral("V"));
    e->addSeparator();
    MenuCompareWith = command(e, "MenuCompareWith", QStringLiteral("Compare with\u2026"), QStringLiteral("C"));
    MenuCompareView = command(e, "MenuCompareView", QStringLiteral("Compare view"), QStringLiteral("X"));
    MenuCardView = command(e, "MenuCardView", QStringLiteral("Ten-print card"), QStringLiteral("K"));
}

// Actions connected through toggled also respond to setChecked, while those connected through
// triggered respond only to a user's choice or trigger(). imageKey calls toggle() or trigger() to
// match, so changing a signal here means changing the call there.
void TExaminerTools::connectComponents()
{
    TLumoraMainForm *f = form_;
    TImagePage *image = f->TabSheetImage;
    TExamView *view = image->ExamView;

    // The enabled state is worked out each time the File menu opens, so nothing has to track
    // pictures coming and going in between.
    connect(f->MenuFile, &QMenu::aboutToShow, this,
            [this] { MenuSaveAsShown->setEnabled(form_->TabSheetImage->outputImageHasPicture()); });
    connect(MenuSaveAsShown, &QAction::triggered, image, &TImagePage::SaveAsShownClick);
    connect(MenuRulers, &QAction::toggled, view, &TExamView::setRulersVisible);
    connect(MenuGrid, &QAction::toggled, view, &TExamView::setGridVisible);
    for (int i = 0; i < 3; ++i)
        connect(MenuGridStep[i], &QAction::triggered, view, [view, i] { view->setGridStep(kGridSteps[i]); });
    // Connected to triggered so that syncMenus can tick a unit without running this. A canvas
    // holds its unit as a plain field, so it needs update() to be drawn again after the change.
    connect(MenuUnitsMm, &QAction::triggered, this, [this] {
        form_->TabSheetImage->ExamView->setUnit(LengthUnit::Millimetre);
        for (TPictureCanvas *c : ComparePage->Canvas) {
            c->unit = LengthUnit::Millimetre;
            c->update();
        }
    });
    connect(MenuUnitsIn, &QAction::triggered, this, [this] {
        form_->TabSheetImage->ExamView->setUnit(LengthUnit::Inch);
        for (TPictureCanvas *c : ComparePage->Canvas) {
            c->unit = LengthUnit::Inch;
            c->update();
        }
    });
    connect(MenuFingerBoxes, &QAction::toggled, this, [this](bool on) {
        form_->TabSheetImage->ExamView->setFingerBoxesVisible(on);
        for (TPictureCanvas *c : ComparePage->Canvas) {
            c->fingerBoxesVisible = on;
            c->update();
        }
    });
    connect(MenuSetResolution, &QAction::triggered, this, &TExaminerTools::setResolutionDialog);
    // Unticking Measure goes back to Pan, so this one tick stands for the choice between the two
    // tools.
    connect(MenuMeasureTool, &QAction::toggled, this,
            [this](bool on) { setTool(on ? ViewTool::Measure : ViewTool::Pan); });
    connect(MenuClearMeasurements, &QAction::triggered, view, &TExamView::clearMeasurements);
    connect(MenuAdjustPanel, &QAction::toggled, AdjustDock, &QDockWidget::setVisible);
    // The dock can also be closed by its own button, so the tick follows its visibility. The dock
    // also turns invisible when the main window is hidden. That case is left out, because
    // unticking the action would hide the dock itself and it would stay away when the window
    // returns. The two connections do not loop: setting a tick to the value it already has emits
    // nothing.
    connect(AdjustDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (!form_->isHidden() || visible)
            MenuAdjustPanel->setChecked(visible);
        if (visible)
            AdjustPanel->refresh();
    });
    connect(MenuInvert, &QAction::triggered, this, [this] { toggleAdjustment(true); });
    connect(MenuEqualize, &QAction::triggered, this, [this] { toggleAdjustment(false); });
    connect(MenuResetView, &QAction::triggered, this, [this] {
        if (AdjustPanel->target())
            AdjustPanel->target()->resetView();
        AdjustPanel->refresh();
    });
    // Runs rotate or flip on the panel's target through a member pointer, which still dispatches
    // virtually, so the Image view and a compare canvas share these commands. The lambdas below
    // keep their own copies of turn, since the local one ends with this function.
    const auto turn = [this](void (TAdjustable::*step)(bool), bool arg) {
        if (TAdjustable *t = AdjustPanel->target())
            (t->*step)(arg);
        AdjustPanel->refresh();
    };
    // The argument means clockwise for rotate and horizontally for flip, so false here turns left
    // and false for flip below is a vertical flip.
    connect(MenuRotateLeft, &QAction::triggered, this, [turn] { turn(&TAdjustable::rotate, false); });
    connect(MenuRotateRight, &QAction::triggered, this, [turn] { turn(&TAdjustable::rotate, true); });
    connect(MenuFlipHorizontal, &QAction::triggered, this, [turn] { turn(&TAdjustable::flip, true); });
    connect(MenuFlipVertical, &QAction::triggered, this, [turn] { turn(&TAdjustable::flip, false); });
    // Side -1 means that no side was chosen; compareWithFile then decides by whether the Compare
    // page is visible.
    connect(MenuCompareWith, &QAction::triggered, this, [this] { compareWithDialog(-1); });
    connect(MenuCompareView, &QAction::triggered, this, [this] { form_->showPage(ComparePage); });
    // Does nothing while the transaction page is not visible, as there is then no card to show.
    connect(MenuCardView, &QAction::triggered, this, [this] {
        if (form_->isPageVisible(form_->TabSheetTransaction)) {
            form_->TabSheetTransaction->showCard(true);
            form_->showPage(form_->TabSheetTransaction);
        }
    });

    // The panel follows the page and the side the user works on.
    connect(view, &TExamView::adjustmentsChanged, AdjustPanel, &TAdjustPanel::refresh);
    // Every page other than Compare gives the panel the Image page's view, so a key pressed on the
    // transaction page adjusts that view too.
    connect(f->LumoraPageControl, &QTabWidget::currentChanged, this, [this] {
        if (form_->LumoraPageControl->currentWidget() == ComparePage)
            setAdjustTarget(ComparePage->activeCanvas());
        else
            setAdjustTarget(form_->TabSheetImage->ExamView);
    });
    connect(ComparePage, &TComparePage::activeCanvasChanged, this, [this](TPictureCanvas *c) { setAdjustTarget(c); });
    // Both sides report their changes, but the panel shows one target, so a change on the side
    // that is not the target must not refresh it.
    for (TPictureCanvas *c : ComparePage->Canvas)
        connect(c, &TPictureCanvas::adjustmentsChanged, this, [this, c] {
            if (AdjustPanel->target() == c)
                AdjustPanel->refresh();
        });
    // Leaving the Compare page changes the current tab, and the handler above then points the
    // panel back at the Image page's view.
    connect(ComparePage, &TComparePage::closeRequested, this, [this] {
        form_->setPageVisible(ComparePage, false);
        form_->LumoraPageControl->setCurrentWidget(form_->TabSheetImage);
    });
    connect(ComparePage, &TComparePage::openRequested, this, &TExaminerTools::compareWithDialog);
    connect(ComparePage, &TComparePage::message, this,
            [this](const QString &text) { MessageDlgEx(text, QMessageBox::Information, QMessageBox::Ok, form_); });
    // Resolution and finger boxes travel with the image in facts; without them the new main
    // picture would lose its scale in millimetres and its boxes. The source is Memory because the
    // picture comes from a canvas, not directly from a file.
    connect(ComparePage, &TComparePage::makeMainRequested, this, [this](const ComparePicture &p) {
        PictureFacts facts;
        facts.resolution = p.resolution;
        facts.fingerSegments = p.fingerBoxes;
        form_->Document->setPicture(p.image, PictureSource::Memory, depthText(p.image.format()),
                                    QStringLiteral("%1 - Image info: width = %2, height = %3 (from the compare view)")
                                        .arg(p.name)
                                        .arg(p.image.width())
                                        .arg(p.image.height()),
                                    facts);
    });

    // Finger boxes, the card and the document.
    connect(view, &TExamView::fingerBoxMenuRequested, this, &TExaminerTools::fingerBoxMenu);
    connect(f->TabSheetTransaction, &TTransactionPage::compareRecordsRequested, this, &TExaminerTools::compareRecords);
    connect(f->TabSheetTransaction, &TTransactionPage::viewRecordRequested, this,
            [this] { form_->LumoraPageControl->setCurrentWidget(form_->TabSheetImage); });
    // The view keeps its own copy of the resolution for rulers and measuring, so it has to be told
    // when the document's value changes, for example after setPictureResolution.
    connect(f->Document, &ImageDocument::resolutionChanged, this,
            [this] { form_->TabSheetImage->ExamView->setResolution(form_->Document->resolution()); });
    // The menu's tick remembers the tool across pictures and is applied to the view again here.
    connect(f->Document, &ImageDocument::pictureChanged, this, [this] {
        // A new picture starts with the tool chosen last.
        setTool(MenuMeasureTool->isChecked() ? ViewTool::Measure : ViewTool::Pan);
        AdjustPanel->refresh();
    });
}

// Copies the view's state to the ticks. A tick that changes on a toggled action calls back into
// the view, but with the value just read from it, so the view keeps its state. A grid step outside
// 1, 5 and 10 leaves all three steps unticked.
void TExaminerTools::syncMenus()
{
    const TExamView *view = form_->TabSheetImage->ExamView;
    MenuRulers->setChecked(view->rulersVisible());
    MenuGrid->setChecked(view->gridVisible());
    for (int i = 0; i < 3; ++i)
        MenuGridStep[i]->setChecked(view->gridStep() == kGridSteps[i]);
    MenuUnitsMm->setChecked(view->unit() == LengthUnit::Millimetre);
    MenuUnitsIn->setChecked(view->unit() == LengthUnit::Inch);
    MenuFingerBoxes->setChecked(view->fingerBoxesVisible());
    MenuMeasureTool->setChecked(view->tool() == ViewTool::Measure);
}

// Sets the view first and the menus last, because syncMenus reads the ticks back from the view.
// Calling it earlier would show the old settings.
void TExaminerTools::applySettings(const ViewerSettings &settings)
{
    TExamView *view = form_->TabSheetImage->ExamView;
    view->setRulersVisible(settings.showRulers);
    view->setGridVisible(settings.showGrid);
    view->setGridStep(settingsGridStepMm(settings));
    view->setUnit(settingsLengthUnit(settings));
    view->setFingerBoxesVisible(settings.showFingerBoxes);
    for (TPictureCanvas *c : ComparePage->Canvas) {
        c->unit = settingsLengthUnit(settings);
        c->fingerBoxesVisible = settings.showFingerBoxes;
    }
    view->setTool(settingsViewTool(settings));
    syncMenus();
}

// The counterpart of applySettings. It reads the view rather than the menus, and changes just
// these six fields, leaving the rest of settings as passed in.
void TExaminerTools::storeSettings(ViewerSettings &settings) const
{
    const TExamView *view = form_->TabSheetImage->ExamView;
    settings.showRulers = view->rulersVisible();
    settings.showGrid = view->gridVisible();
    settings.showFingerBoxes = view->fingerBoxesVisible();
    settings.units = lengthUnitKey(view->unit());
    settings.gridStep = QString::number(view->gridStep());
    settings.lastTool = viewToolKey(view->tool());
}

void TExaminerTools::setTool(ViewTool tool)
{
    form_->TabSheetImage->ExamView->setTool(tool);
    // Without the blocker, the changed tick would emit toggled and call setTool a second time.
    const QSignalBlocker block(MenuMeasureTool);
    MenuMeasureTool->setChecked(tool == ViewTool::Measure);
}

// The menu commands do not keep the target themselves but ask the panel for it each time, so this
// is the one place where it changes. They check for null before use.
void TExaminerTools::setAdjustTarget(TAdjustable *target) { AdjustPanel->setTarget(target); }

// Flips one flag in a copy of the target's adjustments and hands the whole set back, so the other
// values survive. With invert off and equalize on, passing true gives both on.
void TExaminerTools::toggleAdjustment(bool invert)
{
    TAdjustable *t = AdjustPanel->target();
    if (!t || !t->hasAdjustablePicture())
        return;
    Adjustments a = t->adjustments();
    (invert ? a.invert : a.equalize) = !(invert ? a.invert : a.equalize);
    t->setAdjustments(a);
    AdjustPanel->refresh();
    MenuInvert->setChecked(a.invert);
    MenuEqualize->setChecked(a.equalize);
}

// Returns true for each key it knows, even when the command finds nothing to do, such as P without
// a picture. Modifiers are not looked at here, so the caller has to sort out combinations such as
// Ctrl+C first.
bool TExaminerTools::imageKey(int key)
{
    TExamView *view = form_->TabSheetImage->ExamView;
    switch (key) {
    case Qt::Key_M: MenuMeasureTool->toggle(); return true;
    case Qt::Key_R: MenuRulers->toggle(); return true;
    case Qt::Key_G: MenuGrid->toggle(); return true;
    case Qt::Key_U: (view->unit() == LengthUnit::Millimetre ? MenuUnitsIn : MenuUnitsMm)->trigger(); return true;
    case Qt::Key_B: MenuFingerBoxes->toggle(); return true;
    case Qt::Key_A: MenuAdjustPanel->toggle(); return true;
    case Qt::Key_I: MenuInvert->trigger(); return true;
    case Qt::Key_E: MenuEqualize->trigger(); return true;
    case Qt::Key_N: MenuResetView->trigger(); return true;
    case Qt::Key_BracketLeft: MenuRotateLeft->trigger(); return true;
    case Qt::Key_BracketRight: MenuRotateRight->trigger(); return true;
    case Qt::Key_H: MenuFlipHorizontal->trigger(); return true;
    case Qt::Key_V: MenuFlipVertical->trigger(); return true;
    case Qt::Key_C: MenuCompareWith->trigger(); return true;
    case Qt::Key_X: MenuCompareView->trigger(); return true;
    case Qt::Key_K: MenuCardView->trigger(); return true;
    case Qt::Key_P: MenuSetResolution->trigger(); return true;
    default: return false;
    }
}

// Uses up Esc only when the Image page is current and has lines to clear. False leaves the key to
// the caller.
bool TExaminerTools::escape()
{
    TExamView *view = form_->TabSheetImage->ExamView;
    if (form_->LumoraPageControl->currentWidget() != form_->TabSheetImage || view->measurements().empty())
        return false;
    view->clearMeasurements();
    return true;
}

// Repeats the keys of buildMenus and imageKey as text, so a changed key must be changed in all
// three.
QString TExaminerTools::helpText()
{
    return QStringLiteral("To examine the picture (Examine and View menus):\n"
                          "M measure (drag a line; Esc clears the lines), R rulers, G grid,\n"
                          "U millimetres or inches, B finger boxes (click a box to view that finger),\n"
                          "P set the resolution, A adjustments panel, I invert, E equalize histogram,\n"
                          "N normal view (no adjustment, turn or flip), [ and ] rotate, H and V flip.\n"
                          "File > Save as shown writes the picture as you see it; Save writes it as read.\n"
                          "C compare with a file, X compare view, K ten-print card of a transaction.\n\n");
}

// Takes the picture as the document holds it, without the view's adjustments or turns. With no
// picture it returns a default ComparePicture, which showCompare passes over if it is not valid.
ComparePicture TExaminerTools::mainPicture() const
{
    ComparePicture p;
    const ImageDocument *d = form_->Document;
    if (!d->hasPicture())
        return p;
    p.image = d->picture();
    p.resolution = d->resolution();
    p.fingerBoxes = d->fingerSegments();
    QString name = form_->windowTitle();
    // Cuts the program's name off by length, 18 characters, without comparing the text. A title
    // made of "a.png" and that ending gives "a.png"; a title of 18 characters or fewer becomes
    // empty and gets the general name below.
    name.chop(QStringLiteral(" - Veltrano Lumora").size());
    p.name = name.isEmpty() ? QStringLiteral("the Image page's picture") : name;
    return p;
}

// Side 0 is the left and side 1 the right. An invalid picture leaves its side as it was. The
// common scale is applied last, since it depends on both pictures, and side 0 is the one passed as
// its reference.
void TExaminerTools::showCompare(const ComparePicture &main, const ComparePicture &other)
{
    if (main.valid())
        ComparePage->setPicture(0, main);
    if (other.valid())
        ComparePage->setPicture(1, other);
    form_->showPage(ComparePage);
    if (ComparePage->sameScale())
        ComparePage->applySameScale(0);
}

// The file is read before anything on screen changes, so a failure shows the message and leaves
// the Compare page as it was. A side of -1 is passed on to the page when it is already visible.
void TExaminerTools::compareWithFile(const QString &fileName, int side)
{
    QString error;
    const ComparePicture other = readComparePicture(fileName, &error);
    if (!other.valid()) {
        MessageDlgEx(error, QMessageBox::Information, QMessageBox::Ok, form_);
        return;
    }
    // From the Image page: its picture on the left, the file on the right.
    if (side < 0 && !form_->isPageVisible(ComparePage))
        showCompare(mainPicture(), other);
    else {
        ComparePage->setPicture(side, other);
        form_->showPage(ComparePage);
    }
}

void TExaminerTools::compareWithDialog(int side)
{
    // Lives until the function returns, so the pause covers the dialog as well as reading the file
    // and any error message.
    KeyPreviewPause pause(form_->KeyPreview);
    QFileDialog *dialog = form_->FileDialogs->OpenDialog;
    dialog->setNameFilters(toNameFilters(openDialogFilter()));
    const QString name = form_->FileDialogs->run(*dialog);
    if (!name.isEmpty())
        compareWithFile(name, side);
}

// Gathers image, resolution, boxes and name of one record. A negative or too large number gives a
// default ComparePicture; the sign is tested before the cast, because a negative long would turn
// into a huge size_t.
ComparePicture TExaminerTools::recordPicture(long record) const
{
    ComparePicture p;
    const TTransactionPage *page = form_->TabSheetTransaction;
    const TransactionFile &t = page->transaction();
    if (record < 0 || size_t(record) >= t.recordCount())
        return p;
    p.image = page->recordPicture(size_t(record));
    p.resolution = recordResolution(t, size_t(record));
    p.fingerBoxes = recordFingerSegments(t.data(), size_t(record));
    p.name = QStringLiteral("Record %1: %2").arg(record).arg(t.positionText(size_t(record)));
    return p;
}

// Both records must give a picture, otherwise neither side is touched. The first goes to the left,
// the second to the right.
void TExaminerTools::compareRecords(long first, long second)
{
    const ComparePicture a = recordPicture(first), b = recordPicture(second);
    if (!a.valid() || !b.valid())
        return;
    showCompare(a, b);
}

// Cuts one finger out of the picture as read. The index is checked because -1 stands for no box
// and the boxes change with the picture. If the Compare page is already visible, the page receives
// side -1 and the other picture stays; otherwise the whole picture goes left and the finger right.
void TExaminerTools::compareFinger(int box)
{
    const TExamView *view = form_->TabSheetImage->ExamView;
    if (box < 0 || size_t(box) >= view->fingerBoxes().size())
        return;
    const FingerSegment &s = view->fingerBoxes()[size_t(box)];
    ComparePicture finger;
    // Box edges are inclusive, hence the + 1: left 100 and right 299 make 200 columns. The copy
    // has its own pixels, so it outlives a change of the main picture.
    finger.image = view->picture().copy(s.left, s.top, s.right - s.left + 1, s.bottom - s.top + 1);
    finger.resolution = view->resolution();
    finger.name = QStringLiteral("%1 %2 from the slap").arg(s.position).arg(QLatin1String(fingerShortName(s.position)));
    if (form_->isPageVisible(ComparePage))
        ComparePage->setPicture(-1, finger);
    else
        showCompare(mainPicture(), finger);
    form_->showPage(ComparePage);
}

// box must be a valid index, as it is used here without a check. The segment and region are
// copies, so the actions do not depend on a reference into the view's boxes while the menu is
// open.
void TExaminerTools::fingerBoxMenu(int box, const QPoint &globalPosition)
{
    TExamView *view = form_->TabSheetImage->ExamView;
    const FingerSegment s = view->fingerBoxes()[size_t(box)];
    QMenu menu(form_);
    const QRectF region(s.left, s.top, s.right - s.left + 1, s.bottom - s.top + 1);
    menu.addAction(QStringLiteral("View this finger"), view, [view, region] { view->viewRegion(region); });
    menu.addAction(QStringLiteral("Compare this finger"), this, [this, box] { compareFinger(box); });
    menu.addAction(QStringLiteral("Save this finger as\u2026"), this, [this, view, region] {
        form_->TabSheetImage->SavePictureClick(view->picture().copy(region.toRect()));
    });
    // Blocks until the menu closes, which lets the menu live on the stack.
    menu.exec(globalPosition);
}

// Changes the document alone; the view follows through resolutionChanged.
void TExaminerTools::setPictureResolution(double ppi) { form_->Document->setUserResolution(ppi); }

// Offers the known resolution as the starting value, turned from pixels per millimetre into pixels
// per inch: 20 per mm times 25.4 gives 508. Without one it starts at 500. The dialog keeps the
// value between 10 and 100000 with two decimals, so zero or a negative number cannot reach the
// document from here, and cancelling changes nothing.
void TExaminerTools::setResolutionDialog()
{
    if (!form_->Document->hasPicture())
        return;
    KeyPreviewPause pause(form_->KeyPreview);
    const Resolution &r = form_->Document->resolution();
    bool ok = false;
    const double ppi = QInputDialog::getDouble(
        form_, QStringLiteral("Resolution of this picture"),
        (r.known() ? QStringLiteral("The picture states %1.\n").arg(resolutionText(r))
                   : QStringLiteral("The picture states no resolution: lengths are in pixels only.\n")) +
            QStringLiteral("Pixels per inch for this picture (the file is not changed):"),
        r.known() ? r.ppmmX * kMillimetresPerInch : 500, 10, 100000, 2, &ok);
    if (ok)
        setPictureResolution(ppi);
}
