/*
 * Shows the application's modal message boxes and reports failures to open a file. A request goes
 * through showMessage, which gives it to the installed handler or, when none is set, to
 * defaultHandler, which builds a QMessageBox for the request's kind. MessageDlgEx sits in front of
 * that path and builds a box itself only for icon and button combinations that a request cannot
 * describe. The handler slot is shared by the whole process, so a handler stays in force until it
 * is replaced.
 */
#include "ui/messages.h"

#include <QApplication>
#include <QWidget>

namespace lumora {

namespace {

// The static is constructed on the first call, so a handler can be set at any time, even during
// static initialisation. The returned reference serves both for reading and for assigning.
MessageHandler &handlerSlot()
{
    static MessageHandler handler;
    return handler;
}

int runBox(QMessageBox &box, QWidget *parent, bool centreOnParent)
{
    // Texts carry file names, comments and answers of servers: never markup.
    box.setTextFormat(Qt::PlainText);
    // The box has no final size before it is shown, so adjustSize must come before the arithmetic.
    // With a parent frame starting at x = 100 and 800 wide, a box 300 wide goes to x = 100 + (800
    // - 300) / 2 = 350.
    if (centreOnParent && parent) {
        box.adjustSize();
        const QRect p = parent->window()->frameGeometry();
        box.move(p.left() + (p.width() - box.width()) / 2, p.top() + (p.height() - box.height()) / 2);
    }
    return box.exec();
}

int defaultHandler(const MessageRequest &request, QWidget *parent)
{
    const QString appTitle = QApplication::applicationDisplayName();
    switch (request.kind) {
    case MessageKind::Information: {
        QMessageBox box(QMessageBox::Information, appTitle, request.text, QMessageBox::Ok, parent);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        return runBox(box, parent, true);
    }
    case MessageKind::Plain: {
        QMessageBox box(QMessageBox::NoIcon, appTitle, request.text, QMessageBox::Ok, parent);
        return runBox(box, parent, false);
    }
    case MessageKind::CaptionedError:
    case MessageKind::ErrorReport: {
        // ErrorReport requests from showOpenFailure carry no caption and so get the application
        // title.
        QMessageBox box(QMessageBox::Critical, request.caption.isEmpty() ? appTitle : request.caption, request.text,
                        QMessageBox::Ok, parent);
        return runBox(box, parent, false);
    }
    case MessageKind::Confirmation: {
        QMessageBox box(QMessageBox::Question, appTitle, request.text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        return runBox(box, parent, true);
    }
    case MessageKind::Captioned: {
        QMessageBox box(QMessageBox::NoIcon, request.caption, request.text, QMessageBox::Ok, parent);
        return runBox(box, parent, false);
    }
    }
    return QMessageBox::Ok;
}

}  // namespace

void setMessageHandler(MessageHandler handler) { handlerSlot() = std::move(handler); }

int showMessage(const MessageRequest &request, QWidget *parent)
{
    if (handlerSlot())
        return handlerSlot()(request);
    return defaultHandler(request, parent);
}

int MessageDlgEx(const QString &text, QMessageBox::Icon kind, QMessageBox::StandardButtons buttons, QWidget *parent)
{
    // With a handler in place no real box may open, so every call is turned into a request: a
    // question becomes Confirmation, any other icon Information.
    if (handlerSlot() || (kind == QMessageBox::Information && buttons == QMessageBox::Ok))
        return showMessage(
            {kind == QMessageBox::Question ? MessageKind::Confirmation : MessageKind::Information, QString(), text},
            parent);
    QMessageBox box(kind, QApplication::applicationDisplayName(), text, buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return runBox(box, parent, true);
}

void showOpenFailure(const OpenResult &result, QWidget *parent)
{
    switch (result.status) {
    case OpenStatus::Ok: return;
    case OpenStatus::GeometryMissing:
        MessageDlgEx(result.message, QMessageBox::Information, QMessageBox::Ok, parent);
        return;
    case OpenStatus::GeometryMalformed:
    case OpenStatus::PlatformFailed: showMessage({MessageKind::ErrorReport, QString(), result.message}, parent); return;
    case OpenStatus::LibraryFailed: showMessage({MessageKind::Plain, QString(), result.message}, parent); return;
    // The one failure whose text is fixed here; the other cases show result.message.
    case OpenStatus::Empty:
        showMessage(
            {MessageKind::CaptionedError, QStringLiteral("WSQ library error"), QStringLiteral("Unable to load file")},
            parent);
        return;
    }
}

}  // namespace lumora
