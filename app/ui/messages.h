// Every message box of the viewer goes through showMessage, so that a test can
// put its own handler in place and see what the user would have seen.
#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

#include "core/image_io.h"

class QWidget;

namespace lumora {

enum class MessageKind {
    Information,     // MessageDlgEx: information icon, OK, centred on its parent
    Plain,           // the text and OK, the application title as caption
    CaptionedError,  // given caption, error icon, OK
    Captioned,       // given caption, no icon, OK
    ErrorReport,     // an error a handler ran into (the platform's error report)
    Confirmation,    // MessageDlgEx with a question: Yes or No
};

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    QString caption;
    QString text;
};

// Returns the pressed button (a QMessageBox::StandardButton).
using MessageHandler = std::function<int(const MessageRequest &)>;

// Replaces the handler; an empty one restores the real message boxes.
void setMessageHandler(MessageHandler handler);

int showMessage(const MessageRequest &request, QWidget *parent);

// The information dialog: a message box of the given kind and buttons,
// centred on parent, above all other windows, modal.
int MessageDlgEx(const QString &text, QMessageBox::Icon kind, QMessageBox::StandardButtons buttons, QWidget *parent);

// What the user sees when a file could not be opened: the warning of a
// missing geometry file, the error report of a malformed one or of the
// platform reader, the library's failure, or "Unable to load file".
void showOpenFailure(const OpenResult &result, QWidget *parent);

}  // namespace lumora
