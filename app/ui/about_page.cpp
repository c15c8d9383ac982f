/*
 * Builds the About page, gathers system details for it and runs the update check. The system text
 * combines build constants, the INI file location, a memory file and six uname runs, and the page
 * asks to be shown only when every uname run gave a result. An update check goes from the menu
 * handler to TUpdateChecker::fetch, which waits in a nested event loop and follows redirects
 * itself, then on to parsing, version comparison and a message. configureUpdateCheck sets the
 * endpoint and token fetch works with, and the download address is derived from the same endpoint.
 */
#include "ui/about_page.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslConfiguration>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/formats.h"
#include "core/ini_file.h"
#include "core/update_info.h"
#include "imagelib.h"
#include "ui/messages.h"

#ifndef LUMORA_UPDATE_HOST
// A build may define its own host, but it has to be a quoted string literal because QStringLiteral
// accepts nothing else.
#define LUMORA_UPDATE_HOST "https://www.veltrano.example"
#endif
#ifndef LUMORA_WSQ_IMPLEMENTATION_NUMBER
#define LUMORA_WSQ_IMPLEMENTATION_NUMBER 0
#endif

using namespace lumora;

// The program has no version number of its own here: the image library's version appears in the
// title label and is what the update check compares.
QString lumoraProductVersion() { return QString::fromLatin1(imagelib_version()); }
QString lumoraUpdateHost() { return QStringLiteral(LUMORA_UPDATE_HOST); }

namespace {

const QString kUpdateError = QStringLiteral("Error: unable to get latest version information from server.");

QStringList aboutText()
{
    QStringList lines = {
        QStringLiteral("Views and converts between WSQ and other graphic file formats."),
        QStringLiteral("WSQ (FBI's Wavelet Scalar Quantization) library add-on available as SDK "
                       "for software developers."),
        QString(),
        QStringLiteral("For latest version and more information please visit:"),
        lumoraUpdateHost(),
        QString(),
        QStringLiteral("Supported image formats:"),
    };
    // The format list is generated, so it stays outside the fixed text around it.
    lines.append(aboutFormatLines());
    lines << QString() << QStringLiteral("WSQ format description") << QString();
    lines << QStringLiteral("For most of the twentieth century the FBI kept fingerprints as ink impressions "
                            "on paper cards, ten prints to a card, filed and searched by hand.")
          << QStringLiteral("The archive grew to more than 200 million cards; digitised at 500 pixels per "
                            "inch in 8-bit gray, each card takes about 10 megabytes, far too much to store "
                            "and send uncompressed.")
          << QStringLiteral("Lossless compression reaches only about 2:1 on such images, and JPEG at useful "
                            "ratios breaks the image into blocks whose edges disturb the ridge detail that "
                            "examiners and matching systems rely on.")
          << QStringLiteral("WSQ decomposes the image into 64 wavelet subbands and quantizes each to suit "
                            "its content, keeping ridge endings and bifurcations intact at typical "
                            "compression ratios of 12:1 to 15:1.");
    lines << QString() << QStringLiteral("WSQ file format specifications") << QString();
    lines << QStringLiteral("Name: FBI's Wavelet Scalar Quantization file format.")
          << QStringLiteral("Also known as: FBI Fingerprint Format or FBI WSQ")
          << QStringLiteral("Application: The standard file format used by the FBI for storage "
                            "and interchange of grayscale fingerprint images")
          << QStringLiteral("Originator: FBI (U.S. Federal Bureau of Investigation)") << QStringLiteral("Type: Bitmap")
          << QStringLiteral("Colors: 8 bit grayscale") << QStringLiteral("Compression: Wavelet Scalar Quantization")
          << QStringLiteral("Minimum image size: 96 x 96") << QStringLiteral("Maximum image size: 64K x 64K")
          << QStringLiteral("Multiple images per file: No");
    lines << QString() << QStringLiteral("Importance of WSQ format") << QString();
    lines << QStringLiteral("Electronic fingerprint images submitted to the FBI through its automated "
                            "identification systems may not be compressed with any technique other than WSQ.");
    return lines;
}

// Runs uname with one option and blocks until it ends. The result is empty when the process does
// not start within 5 seconds or does not finish within another 5.
std::optional<QByteArray> runUnameProcess(const QString &option)
{
    QProcess process;
    process.setProgram(QStringLiteral("uname"));
    process.setArguments({option});
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    if (!process.waitForFinished(5000)) {
        process.kill();
        // Gives the killed process a moment to end, since destroying a QProcess that is still
        // running makes Qt complain and wait.
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // Keeps at most 1000 bytes, which bounds what can end up in the memo.
    return process.readAllStandardOutput().left(1000);
}

QPlainTextEdit *memo(QWidget *parent, const char *name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    m->setReadOnly(true);
    // Long lines scroll sideways by default; the constructor turns wrapping on again for the prose
    // in AboutMemo, while SysInfoMemo keeps this mode.
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

}  // namespace

TAboutPage::TAboutPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheetAbout"));
    // The uname runner and openAddress below are replaceable callables, so the handlers can be run
    // without starting a process or a browser.
    runUname = runUnameProcess;
    UpdateChecker = new TUpdateChecker(this);
    openAddress = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    VeltranoLogoImage = new QLabel(this);
    VeltranoLogoImage->setObjectName(QStringLiteral("VeltranoLogoImage"));
    VeltranoLogoImage->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    LumoraAboutLabel = new QLabel(QStringLiteral("Lumora v. ") + lumoraProductVersion(), this);
    LumoraAboutLabel->setObjectName(QStringLiteral("LumoraAboutLabel"));
    QFont font = LumoraAboutLabel->font();
    font.setPointSize(20);
    font.setPixelSize(20);
    LumoraAboutLabel->setFont(font);
    WSQiconImage = new QLabel(this);
    WSQiconImage->setObjectName(QStringLiteral("WSQiconImage"));
    WSQiconImage->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(48, 48));
    top->addWidget(VeltranoLogoImage);
    top->addWidget(LumoraAboutLabel, 1);
    top->addWidget(WSQiconImage);
    layout->addLayout(top);

    AboutMemo = memo(this, "AboutMemo");
    AboutMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    AboutMemo->setPlainText(aboutText().join(QLatin1Char('\n')));
    // The stretch factors 3 and 1 give the About text three parts of the spare height for each
    // part of the system text.
    layout->addWidget(AboutMemo, 3);
    SysInfoMemo = memo(this, "SysInfoMemo");
    layout->addWidget(SysInfoMemo, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    AboutOkButton = new QPushButton(QStringLiteral("Ok"), this);
    AboutOkButton->setObjectName(QStringLiteral("AboutOkButton"));
    bottom->addWidget(AboutOkButton);
    layout->addLayout(bottom);
    // The page does not close itself; whoever holds it has to react to closeRequested.
    connect(AboutOkButton, &QPushButton::clicked, this, &TAboutPage::closeRequested);
}

void TAboutPage::configureUpdateCheck(const QString &url, const QString &token)
{
    // An empty url falls back to the endpoint built from the update host.
    UpdateChecker->endpoint = QUrl(url.isEmpty() ? updateEndpointUrl(lumoraUpdateHost()) : url);
    // A token passed in wins over the environment variable, which is consulted only when the
    // argument is empty.
    UpdateChecker->token = token.isEmpty() ? qEnvironmentVariable("LUMORA_UPDATE_TOKEN") : token;
}

// Returns the lines for SysInfoMemo, or nothing after the first uname run that fails. error is
// written only in that case and must point to a string.
std::optional<QStringList> TAboutPage::systemInformation(const QString &iniFileName, QString *error) const
{
    QStringList lines;
    lines.append(QStringLiteral("FBI certified WSQ implementation number: ") +
                 QString::number(LUMORA_WSQ_IMPLEMENTATION_NUMBER));
    // Both macros expand when this source file is compiled, so a build that recompiles only other
    // files leaves the time shown unchanged.
    lines.append(compiledForLine(buildDateTime(__DATE__, __TIME__)));
    lines.append(QStringLiteral("INI file location:"));
    lines.append(iniFileName);
    // Stays 0 when the memory file cannot be opened; that is not treated as a failure, unlike a
    // failed uname run.
    qint64 freeKib = 0;
    QFile meminfo(MeminfoFileName);
    // Reads at most 1 << 20 = 1048576 bytes.
    if (meminfo.open(QIODevice::ReadOnly))
        freeKib = freeMemoryFromMeminfo(QString::fromLatin1(meminfo.read(1 << 20)));
    lines.append(availableMemoryLine(freeKib));

    // The labels after the first start with a comma because the six answers are joined into a
    // single line, in this order.
    const std::pair<const char *, const char *> parts[] = {{"Operating system: ", "-o"}, {", Architecture: ", "-m"},
                                                           {", Kernel Name: ", "-s"},    {", Kernel Release: ", "-r"},
                                                           {", Kernel Version: ", "-v"}, {", Network Node: ", "-n"}};
    QString system;
    for (const auto &[label, option] : parts) {
        const std::optional<QByteArray> out = runUname(QLatin1String(option));
        // One failed command discards the lines gathered so far, so the caller gets a complete
        // report or none.
        if (!out) {
            *error =
                QStringLiteral("Unable to run the command \"uname ") + QLatin1String(option) + QStringLiteral("\".");
            return std::nullopt;
        }
        system += QLatin1String(label) + trimCommandOutput(*out);
    }
    lines.append(system);
    return lines;
}

// ---------------------------------------------------------------- update check

TUpdateChecker::TUpdateChecker(QObject *parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

// Downloads the update file from endpoint and returns its body, or nothing on any failure. The
// call blocks its caller but keeps an event loop running. Each pass of the loop is one request,
// and only an accepted redirect leads to another pass.
std::optional<QByteArray> TUpdateChecker::fetch()
{
    QUrl url = endpoint;
    // Decided once, for the endpoint itself and before any early return, so that the caller can
    // mention a withheld token after a failure. Redirect targets do not change it.
    tokenWithheld_ = !token.isEmpty() && !tokenAllowed(url, endpoint);
    if (!url.isValid())
        return std::nullopt;
    // The first request is not a redirect, hence <=: with maxRedirects at 3 there would be up to 4
    // requests, and a redirect in the fourth answer would end in failure.
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        // Checked on every pass, because a redirect can lead to another scheme.
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            return std::nullopt;
        QNetworkRequest request(url);
        // Qt must not follow redirects on its own, otherwise redirectAllowed and the token check
        // below would be skipped for the new address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setTransferTimeout(timeoutMs);
        request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1");
        request.setRawHeader("Accept", "application/octet-stream");
        // Asked again for each address and always against the configured endpoint, not the
        // previous hop, so a redirect target gets the token only if it qualifies itself.
        if (!token.isEmpty() && tokenAllowed(url, endpoint))
            request.setRawHeader("Authorization", "token " + token.toUtf8());
        if (scheme == QLatin1String("https")) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setProtocol(QSsl::TlsV1_2OrLater);
            request.setSslConfiguration(tls);
        }

        QNetworkReply *reply = manager_->get(request);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A last guard besides the transfer time-out: a connection that never
        // completes its handshake ends as well.
        QTimer guard;
        guard.setSingleShot(true);
        // abort also makes the reply emit finished, which ends the wait below.
        connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
        // Twice the transfer time-out, so the request's own limit normally acts first.
        guard.start(2 * timeoutMs);
        // An update file is small: a longer answer (announced or received)
        // is broken off rather than held in memory.
        bool tooLong = false;
        // Qt reports a total of -1 when the length is unknown; that passes the test, and the bytes
        // received then decide.
        const auto limitLength = [reply, &tooLong](qint64 received, qint64 total) {
            if (received > kMaxUpdateFileSize || total > kMaxUpdateFileSize) {
                tooLong = true;
                reply->abort();
            }
        };
        const QMetaObject::Connection progress = connect(reply, &QNetworkReply::downloadProgress, reply, limitLength);
        // Applies the limit as soon as the headers announce a length, before the body arrives; 0
        // stands for the bytes received.
        const auto announcedLength = [reply, limitLength] {
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known)
                limitLength(0, length);
        };
        const QMetaObject::Connection announced =
            connect(reply, &QNetworkReply::metaDataChanged, reply, announcedLength);
        // A reply that has already finished would have sent its quit before the loop started, and
        // exec would then wait for a signal that has passed. Leaving out user input keeps a second
        // menu click from starting another check during the wait.
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        guard.stop();
        // The handlers refer to the local tooLong, while the reply lives on until its deferred
        // deletion, so they are detached before this pass ends.
        disconnect(progress);
        disconnect(announced);

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QNetworkReply::NetworkError error = reply->error();
        // One byte more than the limit is enough to recognise an oversized body without reading
        // the rest. The status, redirect target, error and body are copied out before the reply is
        // handed over for deletion.
        const QByteArray body =
            error == QNetworkReply::NoError && !tooLong ? reply->read(kMaxUpdateFileSize + 1) : QByteArray();
        reply->deleteLater();
        if (tooLong || body.size() > kMaxUpdateFileSize)
            return std::nullopt;

        // Tested before the general status check, which would reject any 3xx answer. One without a
        // redirect target falls through to that check and fails.
        if (status >= 300 && status < 400 && redirect.isValid()) {
            const QUrl next = url.resolved(redirect);
            if (!redirectAllowed(url, next))
                return std::nullopt;
            url = next;
            continue;
        }
        // Only a 2xx answer without a network error counts as success; an empty body is still
        // returned and left to the parser.
        if (error != QNetworkReply::NoError || status < 200 || status >= 300)
            return std::nullopt;
        return body;
    }
    return std::nullopt;  // too many redirects
}

// ---------------------------------------------------------------- handlers

void TAboutPage::AboutButtonClick()
{
    // Cleared first, so a failed run does not leave an earlier report standing.
    SysInfoMemo->clear();
    QString error;
    const std::optional<QStringList> lines = systemInformation(IniFileName, &error);
    if (!lines) {
        showMessage({MessageKind::ErrorReport, QString(), error}, this);
        return;
    }
    SysInfoMemo->setPlainText(lines->join(QLatin1Char('\n')));
    // Reached only with a full report; after an error the page is not brought up.
    emit showRequested();
}

void TAboutPage::MenuCheckForWSQUpdatesClick()
{
    const std::optional<QByteArray> body = UpdateChecker->fetch();
    QString newest;
    // The parser runs only when there is a body, and newest is used only after it succeeds. A
    // failed download and an unreadable answer give the same message.
    if (!body || !parseUpdateVersion(*body, &newest)) {
        // A token kept back from a plain HTTP address may be the reason.
        showMessage({MessageKind::Plain, QString(),
                     UpdateChecker->tokenWithheld()
                         ? kUpdateError + QStringLiteral("\n\n") + tokenWithheldText(UpdateChecker->endpoint)
                         : kUpdateError},
                    this);
        return;
    }
    const QString program = lumoraProductVersion();
    // Without a version of its own the program has nothing to compare, so this is reported like a
    // failed check.
    if (program.isEmpty()) {
        showMessage({MessageKind::Plain, QString(), kUpdateError}, this);
        return;
    }
    // Equal counts as up to date, and so does a program newer than the published version.
    if (VersionCompare(program, newest) >= 0) {
        MessageDlgEx(QStringLiteral("You have the latest version of \"Lumora\"."), QMessageBox::Information,
                     QMessageBox::Ok, this);
        return;
    }
    const int pressed = MessageDlgEx(QStringLiteral("Newer version ") + newest +
                                         QStringLiteral(" is available for download\nPress OK to download the "
                                                        "installer"),
                                     QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel, or closing the dialog, opens nothing. The address comes from the configured
    // endpoint, not from wherever redirects led.
    if (pressed == QMessageBox::Ok)
        openAddress(QUrl(downloadPageUrl(UpdateChecker->endpoint)));
}
