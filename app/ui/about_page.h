// The "About" page and the update check of the Help menu.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class TUpdateChecker;

class TAboutPage : public QWidget {
    Q_OBJECT
public:
    explicit TAboutPage(QWidget *parent);

    QLabel *LumoraAboutLabel;
    QLabel *VeltranoLogoImage;
    QLabel *WSQiconImage;
    QPlainTextEdit *AboutMemo;
    QPlainTextEdit *SysInfoMemo;
    QPushButton *AboutOkButton;

    // Where the system information comes from; tests replace them.
    QString MeminfoFileName = QStringLiteral("/proc/meminfo");
    // Runs "uname" with one option ("-o", "-m", ...); no value when it
    // cannot be run.
    std::function<std::optional<QByteArray>(const QString &option)> runUname;

    // The settings file named on the page.
    QString IniFileName;
    // The update check's client; opens an address in the desktop's web
    // browser (tests replace it).
    TUpdateChecker *UpdateChecker;
    std::function<void(const QUrl &)> openAddress;

    // The lines of SysInfoMemo; no value (and message) when uname cannot be run.
    std::optional<QStringList> systemInformation(const QString &iniFileName, QString *error) const;

    // Fills SysInfoMemo and asks to be shown (showRequested); when uname
    // cannot be run, its error is shown and the page is not.
    void AboutButtonClick();
    // Help > Check for updates.
    void MenuCheckForWSQUpdatesClick();
    // The update endpoint: url when given (the settings file's [Update] url),
    // else the maker's; the token (settings file or LUMORA_UPDATE_TOKEN).
    void configureUpdateCheck(const QString &url, const QString &token);

signals:
    void showRequested();
    void closeRequested();
};

// The program version of this build ("5.2.0").
QString lumoraProductVersion();
// The maker's web address of this build.
QString lumoraUpdateHost();

// The update check: one blocking HTTP(S) GET of the update file with the
// client settings of the program, redirects followed by hand so that none
// leads from HTTPS to HTTP and the access token goes only over HTTPS to the
// update endpoint's own origin. An answer longer than kMaxUpdateFileSize is
// cut off and counts as a failure.
class TUpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit TUpdateChecker(QObject *parent);

    QUrl endpoint;         // the update file's address
    QString token;         // the access token; empty: no Authorization header
    int timeoutMs = 5000;  // connect and read time-out
    int maxRedirects = 5;

    // The body of a successful (2xx) answer; no value on any failure.
    std::optional<QByteArray> fetch();
    // Whether the last fetch kept a token back (the endpoint is not HTTPS).
    bool tokenWithheld() const { return tokenWithheld_; }

private:
    QNetworkAccessManager *manager_;
    bool tokenWithheld_ = false;
};
