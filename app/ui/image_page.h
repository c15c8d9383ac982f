// The "Image" page: the image view, the floating zoom panel and the status
// bar, and the commands on the current picture: opening (OpenButtonClick,
// OpenFile), saving (SaveButtonClick, SaveFile), zooming, and stepping
// through the images of the folder. It talks to the document; what the other
// pages and the window do when the picture changes is wired by the window.
#pragma once

#include <optional>

#include <QWidget>

#include "core/document.h"
#include "core/navigation.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStatusBar;
class QToolButton;
class TExamView;
class TFileDialogs;
class TImageView;
class TImageControl;
class TKeyPreview;
class TWSQpropertiesForm;

class TImagePage : public QWidget {
    Q_OBJECT
public:
    TImagePage(lumora::ImageDocument *document, TFileDialogs *dialogs, TWSQpropertiesForm *wsqProperties,
               TKeyPreview *keyPreview, QWidget *parent);

    TImageView *ProcessedImageScrollBox;
    TExamView *ExamView;  // the same view with the examiner's tools
    TImageControl *OutputImage;
    QFrame *ZoomPanel;
    QPushButton *PreviousImageButton;
    QPushButton *NextImageButton;
    QToolButton *FitViewSpeedButton;
    QToolButton *ZoomInSpeedButton;
    QToolButton *ZoomOutSpeedButton;
    QToolButton *OriginalSizeSpeedButton;
    QLabel *ZoomLabel;
    QSlider *ZoomTrackBar;
    QLineEdit *ZoomEdit;
    QPushButton *MoreLessCornerButton;
    QStatusBar *BottomStatusBar;
    QLabel *StatusText;  // the status bar's one simple text
    QLabel *CursorText;  // the pointer's place and gray value, at the status bar's right

    // The zoom step factor and the value the zoom field held when it got focus.
    double ZoomFactor = 1.3;
    double PreviousZoomFactor = 0;
    bool ZoomSettingsExpanded = false;
    bool PanelDragging = false;

    // Whether the view holds a picture (OutputImage holds one).
    bool outputImageHasPicture() const;

    // ---- opening and saving
    void OpenButtonClick();
    // Opens name; an ANSI/NIST-ITL transaction goes to transactionOpenRequested.
    void OpenFile(const QString &name);
    void SaveButtonClick();
    void SaveFile(const QString &name, int code);
    // "Save as shown": the picture adjusted, turned and flipped as the view
    // shows it, through the same dialog and formats as Save.
    void SaveAsShownClick();
    void SaveFileAsShown(const QString &name, int code);
    // Save's dialog for another picture (a finger's region of a slap).
    void SavePictureClick(const QImage &picture);
    // "Invert colors of saved image" of the Type-8 page, for codes 13 and 14.
    void setInvertType8Output(bool invert) { invertType8Output_ = invert; }

    // ---- the view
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
    void setZoomPanelVisible(bool visible);

    // ---- stepping through the folder
    void NextImageButtonClick();
    void PreviousImageButtonClick();
    // One navigation step (keys, buttons, wheel): opens the image it lands on.
    void navigate(lumora::NavigationKey key);

    // The document's picture changed: the view shows it.
    void showDocumentPicture(lumora::PictureSource source);
    // The status bar holds one line: line breaks of a comment show as
    // spaces, the whole text is the tool tip.
    void setStatusText(const QString &text);

    static QIcon arrowGlyph(bool up);

signals:
    // name is an ANSI/NIST-ITL transaction (by its extension): the
    // Transaction page opens it.
    void transactionOpenRequested(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void zoom(bool zoomIn);
    void setZoomPanelExpanded(bool expanded);
    bool zoomPanelEvent(QObject *watched, QEvent *event);

    lumora::ImageDocument *document_;
    TFileDialogs *dialogs_;
    TWSQpropertiesForm *wsqProperties_;
    TKeyPreview *keyPreview_;
    void saveWithDialog();
    int saveFilterIndex_ = 1;            // the save dialog's filter position, kept between uses
    std::optional<QImage> savePicture_;  // written instead of the document's picture
    bool invertType8Output_ = false;
    bool zoomEditBusy_ = false;
    bool trackBarBusy_ = false;
    int panelGrabX_ = 0, panelGrabY_ = 0;
};
