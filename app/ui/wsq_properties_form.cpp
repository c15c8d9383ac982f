/*
 * Lays out a small modal dialog by fixed coordinates and carries the WSQ settings through it:
 * ShowWSQpropertiesForm loads them into the fields, waits for the user and applies what the fields
 * hold if OK was pressed. Meanwhile key presses in the two number fields are filtered, and each
 * change of the bit rate renews the compression ratio text.
 */
#include "ui/wsq_properties_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include "core/view_math.h"
#include "ui/key_map.h"

using namespace lumora;

TWSQpropertiesForm::TWSQpropertiesForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WSQpropertiesForm"));
    setWindowTitle(QStringLiteral("WSQ properties"));
    setModal(true);
    resize(456, 206);

    // No layout manages these widgets, so a label keeps the size of its first text unless it is
    // resized by hand.
    auto label = [this](const char *name, const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    auto edit = [this](const char *name, int x, int y, int w) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, y, w, 24);
        return e;
    };
    SaveWSQpropertiesButton = new QPushButton(QStringLiteral("OK"), this);
    SaveWSQpropertiesButton->setObjectName(QStringLiteral("SaveWSQpropertiesButton"));
    SaveWSQpropertiesButton->setGeometry(8, 168, 152, 33);
    // As the default button it also answers Enter pressed in one of the fields.
    SaveWSQpropertiesButton->setDefault(true);

    BitrateLabel = label("BitrateLabel",
                         QStringLiteral("Bitrate (range approx. 0.75 \u2013 2.25). Bitrate value "
                                        "0.75 is recommended by FBI."),
                         8, 6);
    BitrateEdit = edit("BitrateEdit", 8, 24, 80);
    CompressionRatioLabel =
        label("CompressionRatioLabel", QStringLiteral("Compression ratio (approximately) is"), 96, 28);
    // Room for the longer texts set later, which would be cut at the first caption's width; 96 +
    // 340 = 436 still fits into 456.
    CompressionRatioLabel->setMinimumWidth(340);
    ppiLabel = label("ppiLabel", QStringLiteral("Pixels per inch (ppi)"), 8, 54);
    ppiEdit = edit("ppiEdit", 8, 72, 80);
    comment_textLabel = label("comment_textLabel", QStringLiteral("Comment text"), 8, 110);
    comment_textEdit = edit("comment_textEdit", 8, 128, 436);

    // Wide enough for the bit-rate advice in the platform's font.
    resize(std::max(456, BitrateLabel->sizeHint().width() + 16), 206);

    setTabOrder(SaveWSQpropertiesButton, BitrateEdit);
    setTabOrder(BitrateEdit, ppiEdit);
    setTabOrder(ppiEdit, comment_textEdit);

    BitrateEdit->installEventFilter(this);
    ppiEdit->installEventFilter(this);
    connect(BitrateEdit, &QLineEdit::textChanged, this, &TWSQpropertiesForm::BitrateEditChange);
    connect(SaveWSQpropertiesButton, &QPushButton::clicked, this, &TWSQpropertiesForm::SaveWSQpropertiesButtonClick);
    // Comes after the last resize, since centring uses the final width.
    FormCreate();
}

void TWSQpropertiesForm::FormCreate()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        // The available area may not start at 0 (a task bar or panel), hence the added left and
        // top. On 1920 free pixels a 456 wide dialog starts 732 from the left.
        move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
    }
}

void TWSQpropertiesForm::BitrateEditChange()
{
    const QString text = BitrateEdit->text();
    if (text.isEmpty()) {
        CompressionRatioLabel->setText(compressionRatioUnknownText());
        return;
    }
    bool ok = false;
    // Text that is no number counts as 0.75, as it does in settings(). For 0 no ratio is worked
    // out and the label keeps its last text.
    double v = readNumber(text, &ok);
    if (!ok)
        v = 0.75;
    if (v != 0)
        CompressionRatioLabel->setText(compressionRatioText(v));
}

// Nothing is stored here: accept() ends exec(), and ShowWSQpropertiesForm then applies the fields.
void TWSQpropertiesForm::SaveWSQpropertiesButtonClick() { accept(); }

bool TWSQpropertiesForm::ShowWSQpropertiesForm()
{
    const WsqSettings current = currentWsqSettings();
    ppiEdit->setText(QString::number(current.ppi));
    BitrateEdit->setText(shortestNumberText(current.bitrate));  // runs BitrateEditChange
    // textChanged is not emitted when the new text equals the old, as on a second showing with the
    // same rate, so the label is also set directly.
    if (BitrateEdit->text().isEmpty())
        CompressionRatioLabel->setText(compressionRatioUnknownText());
    else if (current.bitrate != 0)
        CompressionRatioLabel->setText(compressionRatioText(current.bitrate));
    comment_textEdit->setText(QStringLiteral("Veltrano"));
    if (exec() != QDialog::Accepted)
        return false;
    // An accepted dialog is just hidden, so the fields can still be read after exec().
    applyWsqSettings(settings());
    return true;
}

WsqSettings TWSQpropertiesForm::settings() const
{
    return wsqSettingsFromTexts(BitrateEdit->text(), ppiEdit->text(), comment_textEdit->text());
}

bool TWSQpropertiesForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == BitrateEdit || watched == ppiEdit)) {
        auto *edit = static_cast<QLineEdit *>(watched);
        const KeyClass key = classifyKey(static_cast<QKeyEvent *>(event));
        // The bit rate may hold a fraction, so its rule also needs the decimal sign of the number
        // locale; the ppi rule takes none.
        const bool passes = watched == BitrateEdit ? bitrateEditKeyPasses(key, edit->text(), edit->hasSelectedText(),
                                                                          numberLocale().decimalPoint().at(0))
                                                   : ppiEditKeyPasses(key, edit->text(), edit->hasSelectedText());
        if (!passes)
            return true;  // dropped
    }
    return QDialog::eventFilter(watched, event);
}

// Stretches the comment field with the dialog: 456 - 20 gives the 436 it was made with, and it
// never gets narrower than 80. Qt holds back the resize event of a hidden widget until it is
// shown, so the constructor's first resize does not get here before the field exists.
void TWSQpropertiesForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    comment_textEdit->resize(std::max(80, width() - 20), comment_textEdit->height());
}
