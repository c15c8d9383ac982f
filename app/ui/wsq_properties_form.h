// The modal dialog in which the user confirms the WSQ bit rate, ppi and
// comment text before a WSQ file is saved (and once before a converter run
// to WSQ).
#pragma once

#include <QDialog>

#include "core/wsq_settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TWSQpropertiesForm : public QDialog {
    Q_OBJECT
public:
    explicit TWSQpropertiesForm(QWidget *parent = nullptr);

    QLabel *BitrateLabel;
    QLineEdit *BitrateEdit;
    QLabel *CompressionRatioLabel;
    QLabel *ppiLabel;
    QLineEdit *ppiEdit;
    QLabel *comment_textLabel;
    QLineEdit *comment_textEdit;
    QPushButton *SaveWSQpropertiesButton;

    void FormCreate();
    void BitrateEditChange();
    void SaveWSQpropertiesButtonClick();

    // Fills the fields from the library's settings (the comment always
    // "Veltrano"), shows the dialog and, when it is closed with OK, writes
    // the fields' values into the library. False when it was closed without
    // OK: nothing changes and the save does not take place.
    bool ShowWSQpropertiesForm();
    // The values of the fields (0.75 and 500 for texts that are not numbers).
    lumora::WsqSettings settings() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
