// The modal dialog in which the user confirms the WSQ bit rate, ppi and
// comment text before a WSQ file is saved.
#pragma once

#include <QDialog>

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
