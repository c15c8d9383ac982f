#include "ui/menu_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TMenuPage::TMenuPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheetMenu"));
    auto *layout = new QVBoxLayout(this);

    DownloadURLEdit = new QLineEdit(this);
    DownloadURLEdit->setObjectName(QStringLiteral("DownloadURLEdit"));
    layout->addWidget(DownloadURLEdit);

    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };

    OpenRadioGroup = new QGroupBox(QStringLiteral("Open"), this);
    OpenRadioGroup->setObjectName(QStringLiteral("OpenRadioGroup"));
    auto *radios = new QHBoxLayout(OpenRadioGroup);
    OpenFileRadioButton = new QRadioButton(QStringLiteral("File"), OpenRadioGroup);
    OpenFileRadioButton->setObjectName(QStringLiteral("OpenFileRadioButton"));
    OpenFileRadioButton->setChecked(true);
    OpenURLRadioButton = new QRadioButton(QStringLiteral("URL"), OpenRadioGroup);
    OpenURLRadioButton->setObjectName(QStringLiteral("OpenURLRadioButton"));
    radios->addWidget(OpenFileRadioButton);
    radios->addWidget(OpenURLRadioButton);
    grid->addWidget(OpenRadioGroup, 0, 0);

    OpenButton = button("OpenButton", QStringLiteral("Open"));
    SaveButton = button("SaveButton", QStringLiteral("Save"));
    SaveButton->setEnabled(false);
    WSQtoStreamButton = button("WSQtoStreamButton", QStringLiteral("WSQ -> Stream"));
    StreamToWSQButton = button("StreamToWSQButton", QStringLiteral("Stream -> WSQ"));
    StreamToWSQButton->setEnabled(false);
    Type8SignatureButton =
        button("Type8SignatureButton", QStringLiteral("NIST Type-8 signature image"));
    ConverterButton = button("ConverterButton", QStringLiteral("Converter"));
    AboutButton = button("AboutButton", QStringLiteral("About"));
    CopyButton = button("CopyButton", QStringLiteral("Copy image to clipboard"));
    PasteButton = button("PasteButton", QStringLiteral("Paste image from clipboard"));
    TestMemoryLeakOpenButton =
        button("TestMemoryLeakOpenButton", QStringLiteral("Test memory leak (open)"));
    TestMemoryLeakSaveButton =
        button("TestMemoryLeakSaveButton", QStringLiteral("Test memory leak (save)"));

    grid->addWidget(OpenButton, 1, 0);
    grid->addWidget(SaveButton, 1, 1);
    grid->addWidget(WSQtoStreamButton, 2, 0);
    grid->addWidget(StreamToWSQButton, 2, 1);
    grid->addWidget(Type8SignatureButton, 3, 0);
    grid->addWidget(ConverterButton, 3, 1);
    grid->addWidget(AboutButton, 4, 0);
    grid->addWidget(CopyButton, 5, 0);
    grid->addWidget(PasteButton, 5, 1);

    ZoomToolBarCheckBox = new QCheckBox(QStringLiteral("Show zoom toolbar"), this);
    ZoomToolBarCheckBox->setObjectName(QStringLiteral("ZoomToolBarCheckBox"));
    NativeFileOpenDialogCheckBox = new QCheckBox(QStringLiteral("Use native FileOpen dialog"), this);
    NativeFileOpenDialogCheckBox->setObjectName(QStringLiteral("NativeFileOpenDialogCheckBox"));
    NativeFileOpenDialogCheckBox->hide();
    grid->addWidget(ZoomToolBarCheckBox, 4, 1);

    auto *leak = new QHBoxLayout;
    TestMemoryLeakEdit = new QLineEdit(QStringLiteral("10"), this);
    TestMemoryLeakEdit->setObjectName(QStringLiteral("TestMemoryLeakEdit"));
    TestMemoryLeakEdit->setMaximumWidth(80);
    TestMemoryLeakLabel =
        new QLabel(QStringLiteral("Number of cycles (of image loading/saving)"), this);
    TestMemoryLeakLabel->setObjectName(QStringLiteral("TestMemoryLeakLabel"));
    leak->addWidget(TestMemoryLeakOpenButton);
    leak->addWidget(TestMemoryLeakSaveButton);
    leak->addWidget(TestMemoryLeakEdit);
    leak->addWidget(TestMemoryLeakLabel, 1);
    layout->addLayout(leak);
    layout->addStretch(1);
}

void TMenuPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit shown();
}
