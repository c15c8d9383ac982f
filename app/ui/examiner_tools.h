// The examiner's tools in the main window: their menu commands and keys,
// the adjustments panel (a dock beside the pages), the compare page, the
// finger boxes' menu, the card view's way to the compare view, and their
// settings in lumora.ini. The window creates one, after its pages, and
// hands it the keys of the Image page that its own handler does not take.
#pragma once

#include <QObject>
#include <QString>

#include "core/viewer_settings.h"
#include "ui/compare_page.h"

class QAction;
class QActionGroup;
class QDockWidget;
class QMenu;
class TAdjustPanel;
class TAdjustable;
class TLumoraMainForm;

class TExaminerTools : public QObject {
    Q_OBJECT
public:
    explicit TExaminerTools(TLumoraMainForm *form);

    QMenu *MenuExamine;
    QAction *MenuSaveAsShown;
    QAction *MenuMeasureTool, *MenuClearMeasurements;
    QAction *MenuRulers, *MenuGrid, *MenuGridStep[3], *MenuUnitsMm, *MenuUnitsIn, *MenuFingerBoxes;
    QAction *MenuAdjustPanel, *MenuInvert, *MenuEqualize, *MenuResetView;
    QAction *MenuRotateLeft, *MenuRotateRight, *MenuFlipHorizontal, *MenuFlipVertical;
    QAction *MenuCompareWith, *MenuCompareView, *MenuCardView, *MenuSetResolution;
    QDockWidget *AdjustDock;
    TAdjustPanel *AdjustPanel;
    TComparePage *ComparePage;

    // The settings file's values into the tools, and back.
    void applySettings(const lumora::ViewerSettings &settings);
    void storeSettings(lumora::ViewerSettings &settings) const;

    // A key on the Image page that the window's handler does not take; true
    // when it was acted on.
    bool imageKey(int key);
    // Escape clears the measuring lines when there are any (true); otherwise
    // it closes the window as before.
    bool escape();

    // The commands, also for the tests.
    void setTool(lumora::ViewTool tool);
    void compareWithFile(const QString &fileName, int side = -1);
    void compareRecords(long first, long second);
    void compareFinger(int box);
    void showCompare(const ComparePicture &main, const ComparePicture &other);
    void setPictureResolution(double ppi);
    // The adjustments panel works on this view.
    void setAdjustTarget(TAdjustable *target);

    // The lines of the F1 key help for these tools (they go before the
    // window's own last lines).
    static QString helpText();

private:
    void buildMenus();
    void connectComponents();
    ComparePicture mainPicture() const;
    ComparePicture recordPicture(long record) const;
    void fingerBoxMenu(int box, const QPoint &globalPosition);
    void setResolutionDialog();
    void compareWithDialog(int side);
    void toggleAdjustment(bool invert);
    void syncMenus();

    TLumoraMainForm *form_;
    QActionGroup *gridGroup_, *unitGroup_;
};
