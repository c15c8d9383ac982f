// Helpers of the viewer's tests: a recorder of message boxes and a window
// whose file dialogs are answered by the test.
#pragma once

#include <memory>
#include <vector>

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QtWidgets>

#include "core/document.h"
#include "core_testing.h"
#include "ui/file_dialogs.h"
#include "ui/image_page.h"
#include "ui/image_view.h"
#include "ui/key_preview.h"
#include "ui/main_form.h"
#include "ui/messages.h"

namespace lumora::testing {

// Records every message box while it lives; each answers with answer (OK
// unless a test says otherwise).
class MessageRecorder {
public:
    MessageRecorder()
    {
        setMessageHandler([this](const MessageRequest &r) {
            messages.push_back(r);
            return answer;
        });
    }
    ~MessageRecorder() { setMessageHandler({}); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList texts() const
    {
        QStringList list;
        for (const auto &m : messages)
            list.append(m.text);
        return list;
    }

    std::vector<MessageRequest> messages;
    int answer = QMessageBox::Ok;
};

// A window with its settings file in dir (which need not exist).
inline std::unique_ptr<TLumoraMainForm> makeForm(const QString &iniFileName, const QStringList &arguments = {})
{
    StartOptions options;
    options.iniFileName = iniFileName;
    options.arguments = arguments;
    auto form = std::make_unique<TLumoraMainForm>(options);
    // No dialog ever waits for a person: unanswered dialogs are cancelled.
    form->FileDialogs->runFileDialog = [](QFileDialog &) { return false; };
    return form;
}

// The next file dialogs of form are answered by answer.
inline void answerFileDialogs(TLumoraMainForm *form, std::function<bool(QFileDialog &)> answer)
{
    form->FileDialogs->runFileDialog = std::move(answer);
}

// The next file dialogs of form choose name with the entry at position
// (1-based) of their filter, as a person picking that entry would.
inline void answerSaveDialog(TLumoraMainForm *form, int position, const QString &name)
{
    answerFileDialogs(form, [position, name](QFileDialog &d) {
        const QString filter = d.nameFilters().value(position - 1);
        d.selectNameFilter(filter);
        emit d.filterSelected(filter);
        d.selectFile(name);
        return true;
    });
}

// The picture the view shows and its display size.
inline TImageView *view(TLumoraMainForm *form) { return form->TabSheetImage->ProcessedImageScrollBox; }
inline QSize displaySize(TLumoraMainForm *form)
{
    return QSize(view(form)->displayWidth(), view(form)->displayHeight());
}

}  // namespace lumora::testing
