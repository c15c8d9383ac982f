// Copying the current picture to the system clipboard and pasting one from it.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>

#include "core/raster.h"
#include "ui/image_page.h"
#include "ui/main_form.h"
#include "ui/menu_page.h"

using namespace lumora;

// Without a picture the clipboard keeps what it had. After a copy it holds an image, so Paste can
// be enabled at once.
void TLumoraMainForm::CopyButtonClick()
{
    // Always the full-size picture, never the zoomed view.
    if (!outputImageHasPicture() || SourceBitmap.isNull())
        return;
    QGuiApplication::clipboard()->setImage(SourceBitmap);
    TabSheetMenu->PasteButton->setEnabled(true);
}

// Replaces the current picture with the clipboard's image and brings the size fields, the view and
// the status text into line with it.
void TLumoraMainForm::PasteButtonClick()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasImage())
        return;
    const QImage pasted = QGuiApplication::clipboard()->image();
    // Data announced as an image may still fail to convert. Both checks come before any member is
    // changed, so a failed paste leaves the current picture as it was.
    if (pasted.isNull())
        return;
    SourceBitmap = pasted;
    SourceWidth = pasted.width();
    SourceHeight = pasted.height();
    // Width over height: 800 x 400 gives 2.0. The test avoids a division by zero.
    AspectRatio = SourceHeight == 0 ? 1.0 : double(SourceWidth) / double(SourceHeight);
    DisplayWidth = SourceWidth;
    DisplayHeight = SourceHeight;
    TabSheetImage->OutputImage->setPicture(SourceBitmap);
    TabSheetImage->ProcessedImageScrollBox->setImageBounds(0, 0, SourceWidth, SourceHeight);
    TabSheetImage->OutputImage->update();
    DepthText = depthText(SourceBitmap.format());
    setStatusText(QStringLiteral("Image info: width = ") + QString::number(SourceWidth) +
                  QStringLiteral(", height = ") + QString::number(SourceHeight) +
                  QStringLiteral(", depth := ") + DepthText);
    RestoreOriginalSize();
    LumoraPageControl->setCurrentWidget(TabSheetImage);
}
