// Wiring of the Type-8, converter and About pages, the clipboard commands,
// the update check and the Menu page's developer tools.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "core/ini_file.h"
#include "core/update_info.h"
#include "ui/about_page.h"
#include "ui/converter_page.h"
#include "ui/main_form.h"
#include "ui/menu_page.h"
#include "ui/type8_page.h"

using namespace lumora;

// Meant to run once per window: connections add up, so a second run would call each slot twice per
// click. The pages, the menu actions and the converter's settings members must be ready before it,
// because their pointers are used and their values copied into controls here.
void TLumoraMainForm::connectPages()
{
    // Overwrites whatever openAddress held, so code that wants its own way of opening addresses
    // has to set it after this call.
    openAddress = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    // The update client: the endpoint on the maker's host unless the settings
    // file names another; the access token from the settings file or the
    // environment.
    UpdateChecker = new TUpdateChecker(this);
    const IniFile ini(IniFileName);
    // The default is an empty string, so a missing entry and an entry left empty both lead to the
    // built-in endpoint on the next line.
    const QString url = ini.readString(QStringLiteral("Update"), QStringLiteral("url"), {});
    UpdateChecker->endpoint = QUrl(url.isEmpty() ? updateEndpointUrl(lumoraUpdateHost()) : url);
    UpdateChecker->token = ini.readString(QStringLiteral("Update"), QStringLiteral("token"), {});
    // The settings file wins; the environment variable is read only when the file gives no token.
    // If neither has one, the token stays empty.
    if (UpdateChecker->token.isEmpty())
        UpdateChecker->token = qEnvironmentVariable("LUMORA_UPDATE_TOKEN");

    connect(MenuCopy, &QAction::triggered, this, &TLumoraMainForm::CopyButtonClick);
    connect(MenuPaste, &QAction::triggered, this, &TLumoraMainForm::PasteButtonClick);
    connect(MenuCheckForWSQUpdates, &QAction::triggered, this,
            &TLumoraMainForm::MenuCheckForWSQUpdatesClick);
    connect(MenuAboutLumora, &QAction::triggered, this, &TLumoraMainForm::AboutButtonClick);

    // Copy, Paste and About share their slots with the menu actions connected above, so a change
    // to one of those slots affects both ways in.
    TMenuPage *menu = TabSheetMenu;
    connect(menu->CopyButton, &QPushButton::clicked, this, &TLumoraMainForm::CopyButtonClick);
    connect(menu->PasteButton, &QPushButton::clicked, this, &TLumoraMainForm::PasteButtonClick);
    connect(menu->AboutButton, &QPushButton::clicked, this, &TLumoraMainForm::AboutButtonClick);
    connect(menu->WSQtoStreamButton, &QPushButton::clicked, this,
            &TLumoraMainForm::WSQtoStreamButtonClick);
    connect(menu->StreamToWSQButton, &QPushButton::clicked, this,
            &TLumoraMainForm::StreamToWSQButtonClick);
    connect(menu->TestMemoryLeakOpenButton, &QPushButton::clicked, this,
            &TLumoraMainForm::TestMemoryLeakOpenButtonClick);
    connect(menu->TestMemoryLeakSaveButton, &QPushButton::clicked, this,
            &TLumoraMainForm::TestMemoryLeakSaveButtonClick);

    TType8Page *type8 = TabSheetNISTType8Data;
    // The page reports being shown through its own signal, so the slot runs on each showing and
    // not only when a file is opened.
    connect(type8, &TType8Page::shown, this, &TLumoraMainForm::TabSheetNISTType8DataShow);
    connect(type8->NISTType8OpenButton, &QPushButton::clicked, this,
            &TLumoraMainForm::NISTType8OpenButtonClick);
    connect(type8->NISTType8SaveButton, &QPushButton::clicked, this,
            &TLumoraMainForm::NISTType8SaveButtonClick);
    // Close only hides the page; its widgets and their contents stay in place for the next time it
    // is made visible.
    connect(type8->NISTType8CloseButton, &QPushButton::clicked, this,
            [this] { setPageVisible(TabSheetNISTType8Data, false); });
    connect(type8->OutputInvertType8ImageCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { OutputInvertType8Image = on; });
    // toggled reports changes only, so the box's initial state has to be copied by hand; without
    // this the member would not follow the box until the first click.
    OutputInvertType8Image = type8->OutputInvertType8ImageCheckBox->isChecked();

    // The converter's settings-file values live in the window's members; the
    // controls show and edit them.
    TConverterPage *converter = TabSheetConverter;
    // The controls are filled before their signals are connected, so filling them does not write
    // back into the members. From then on every change is stored at once. textChanged also fires
    // when code sets the text, so a directory put into the edit by setText reaches the member too.
    converter->IncludeSubdirectoriesCheckBox->setChecked(IncludeSubdirectories);
    converter->InputDirectoryNameEdit->setText(InputDirectoryName);
    converter->OutputDirectoryNameEdit->setText(OutputDirectoryName);
    connect(converter->IncludeSubdirectoriesCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { IncludeSubdirectories = on; });
    connect(converter->InputDirectoryNameEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { InputDirectoryName = text; });
    connect(converter->OutputDirectoryNameEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { OutputDirectoryName = text; });
    connect(converter->InputFileFormatsCheckListBox, &QListWidget::itemChanged, this,
            [this, converter](QListWidgetItem *item) {
                // Only a click on "All" itself changes the other items.
                static bool busy = false;
                // itemChanged also fires for check marks set by code. A click on "All" enters here
                // with busy false; the items changed during the call below come back in through
                // this same connection, find busy true and return. Without the flag each of them
                // would be handled as a click of its own.
                if (busy)
                    return;
                busy = true;
                InputFileFormatsCheckListBoxClickCheck(
                    converter->InputFileFormatsCheckListBox->row(item));
                // Cleared only after the call returns, since the nested signals arrive
                // synchronously while it is still running.
                busy = false;
            });
    connect(converter->OpenInputDirectorySpeedButton, &QToolButton::clicked, this,
            &TLumoraMainForm::OpenInputDirectorySpeedButtonClick);
    connect(converter->OpenOutputDirectorySpeedButton, &QToolButton::clicked, this,
            &TLumoraMainForm::OpenOutputDirectorySpeedButtonClick);
    connect(converter->StartBatchConversionButton, &QPushButton::clicked, this,
            &TLumoraMainForm::StartBatchConversionButtonClick);
    connect(converter->StopBatchConversionButton, &QPushButton::clicked, this,
            &TLumoraMainForm::StopBatchConversionButtonClick);
    connect(converter->CloseCoverterButton, &QPushButton::clicked, this,
            [this] { setPageVisible(TabSheetConverter, false); });

    connect(TabSheetAbout->AboutOkButton, &QPushButton::clicked, this,
            [this] { setPageVisible(TabSheetAbout, false); });
}
