// "Check for updates" against a local HTTP server, the version comparison,
// and the system information of the About page.
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "app_testing.h"
#include "core/update_info.h"
#include "imagelib.h"
#include "ui/about_page.h"

using namespace lumora;
using namespace lumora::testing;

namespace {

// Runs the update check end to end against a small HTTP server on the loopback, then tests the
// version, redirect, token and parser rules as plain functions, and last the texts of the About
// page. A test maps a path to a complete raw HTTP answer, makes a form, points its checker at the
// server and starts the check. The server shares the test's thread, so it answers only while the
// check lets events run. Most results are read from a MessageRecorder, which has to exist before
// the action that reports something.
QByteArray httpAnswer(int status, const QByteArray &body, const QByteArray &headers = {})
{
    // An extra header must bring its own CRLF, because the CRLF appended after it has to form the
    // blank line that ends the head. Without extra headers, the one after "Connection: close" does
    // that job.
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml\r\n" +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// An HTTP server on 127.0.0.1 that answers each path with a fixed response,
// or never answers a path mapped to an empty response.
class LocalServer : public QObject {
public:
    LocalServer()
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide. If listening
        // fails, port() returns 0.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces. The part read so far is kept as a property
                    // of the socket, so that connections do not mix their data.
                    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
                    socket->setProperty("buffer", buffer);
                    // The blank line ends the head. A GET has no body, so the request is then
                    // complete.
                    if (!buffer.contains("\r\n\r\n"))
                        return;
                    // Recorded before the answer is looked up, so a request that stays unanswered
                    // is listed too.
                    requests.append(buffer);
                    // The request line is "GET /moved.xml HTTP/1.1": split at blanks, item 1 is
                    // the path. value() gives an empty array instead of failing when the item is
                    // missing.
                    const QByteArray path = buffer.split(' ').value(1);
                    // A path that is not in the map also gives an empty answer and so is left
                    // waiting.
                    const QByteArray answer = answers.value(path);
                    if (answer.isEmpty())
                        return;  // never answers
                    socket->write(answer);
                    // Closes only after the pending bytes are written. For an answer without
                    // Content-Length, the close is what marks the end of the body.
                    socket->disconnectFromHost();
                });
                // The socket itself emits this signal, so it may not be deleted at once;
                // deleteLater waits until control is back in the event loop.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QString url(const char *host, const QByteArray &path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(port()).arg(QString::fromLatin1(path));
    }

    // Keyed by the path exactly as it stands in the request line. Fill it before the check starts.
    QMap<QByteArray, QByteArray> answers;
    // The raw request heads in order of arrival, one entry for each hop of a redirect.
    QList<QByteArray> requests;

private:
    QTcpServer server_;
};

// Not a free choice: updateSettings expects the program's default endpoint to end with this path.
const QByteArray kPath = "/downloads/WSQ/Lumora_version.xml";

// The version goes in unescaped, so a row that wants markup as text has to pass entities such as
// &lt; to keep the XML well formed.
QByteArray versionFile(const QByteArray &version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lumora>\n  <product>Lumora</product>\n"
           "  <version>" +
           version + "</version>\n</lumora>\n";
}

}  // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data supplies rows, and the
// slot without the suffix then runs once for each of them.
class UpdateAboutTest : public QObject {
    Q_OBJECT
private slots:
    void updateCheck_data();
    void updateCheck();
    void updateSettings();
    void versionCompare_data();
    void versionCompare();
    void redirectRule_data();
    void redirectRule();
    void tokenRule_data();
    void tokenRule();
    void versionText_data();
    void versionText();
    void versionShownAsPlainText();
    void memoryLine_data();
    void memoryLine();
    void unameOutput_data();
    void unameOutput();
    void aboutPage();

private:
    // Shared by the tests and deleted with this object. The INI file with a URL and a token has a
    // name of its own, so that no other test reads these settings.
    QTemporaryDir dir_;
};

// Each row pairs a server answer with the exact message it must cause. The failures, from a 404 to
// a silent server, share one error text.
void UpdateAboutTest::updateCheck_data()
{
    QTest::addColumn<QByteArray>("answer");  // of the endpoint; empty: never answers
    QTest::addColumn<QByteArray>("moved");   // of /moved.xml
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("offered");  // the download page was opened

    const QString latest = QStringLiteral("You have the latest version of \"Lumora\".");
    const QString error = QStringLiteral("Error: unable to get latest version information from server.");
    const QString newer =
        QStringLiteral("Newer version 5.10 is available for download\nPress OK to download the installer");
    // Parts compare as numbers: 10 is above the 2 of 5.2.0, although "5.10" sorts before "5.2.0"
    // as text.
    QTest::newRow("newer version") << httpAnswer(200, versionFile("5.10")) << QByteArray() << newer << true;
    // This is the program's own version, which aboutPage also expects. A new release number has to
    // be entered in both places, and the neighbouring rows checked against it.
    QTest::newRow("same version") << httpAnswer(200, versionFile("5.2.0")) << QByteArray() << latest << false;
    QTest::newRow("older version") << httpAnswer(200, versionFile("5.1.99")) << QByteArray() << latest << false;
    QTest::newRow("empty version") << httpAnswer(200, versionFile("")) << QByteArray() << error << false;
    // Well-formed XML whose 6.0 would be newer, but it does not stand in a version element.
    QTest::newRow("no version element") << httpAnswer(200, "<lumora><release>6.0</release></lumora>") << QByteArray()
                                        << error << false;
    // The open p and br elements make this invalid XML, as an error page sent with status 200
    // often is.
    QTest::newRow("HTML error page")
        << httpAnswer(200, "<html><head><title>Error</title></head><body><p>Service unavailable<br></body></html>")
        << QByteArray() << error << false;
    // The body is a valid file with a newer version, so the row passes only if the status is
    // looked at.
    QTest::newRow("404") << httpAnswer(404, versionFile("9.9")) << QByteArray() << error << false;
    QTest::newRow("redirect followed") << httpAnswer(302, "", "Location: /moved.xml\r\n")
                                       << httpAnswer(200, versionFile("5.10")) << newer << true;
    // The first hop succeeds and the second gives 500: the status of the last answer counts.
    QTest::newRow("redirect to a dead end")
        << httpAnswer(301, "", "Location: /moved.xml\r\n") << httpAnswer(500, "") << error << false;
    QTest::newRow("redirect to another scheme")
        << httpAnswer(302, "", "Location: ftp://127.0.0.1/v.xml\r\n") << QByteArray() << error << false;
    QTest::newRow("server never answers") << QByteArray() << QByteArray() << error << false;
    // The version is numbers and dots, nothing else; the answer is small.
    QTest::newRow("markup in the version")
        << httpAnswer(200, versionFile("&lt;a href='x'&gt;9&lt;/a&gt;")) << QByteArray() << error << false;
    QTest::newRow("words in the version")
        << httpAnswer(200, versionFile("9.0 (download now)")) << QByteArray() << error << false;
    // One 9 and 64 zeros make 65 characters, one more than the parser accepts.
    QTest::newRow("a version of 65 characters")
        << httpAnswer(200, versionFile("9" + QByteArray(64, '0'))) << QByteArray() << error << false;
    // The filler is an XML comment, so the file stays valid and 9.0 would be newer. Only its size,
    // above 65536 bytes, can cause the error.
    const QByteArray padded = versionFile("9.0").replace("<lumora>", "<lumora><!--" + QByteArray(70000, 'x') + "-->");
    QTest::newRow("answer above 64 KiB") << httpAnswer(200, padded) << QByteArray() << error << false;
    // Without Content-Length the size shows only while data arrives, so a check of the announced
    // length is not enough here.
    QTest::newRow("answer above 64 KiB, length not announced")
        << QByteArray("HTTP/1.1 200 X\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + padded) << QByteArray()
        << error << false;
    // The filler and the 119 bytes around it make 65119, which is below 65536.
    QTest::newRow("just below 64 KiB")
        << httpAnswer(200, versionFile("5.10").replace("<lumora>", "<lumora><!--" + QByteArray(65000, 'x') + "-->"))
        << QByteArray() << newer << true;
}

// The check is over when trigger() returns, so the results can be read right after it.
void UpdateAboutTest::updateCheck()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, moved);
    QFETCH(QString, message);
    QFETCH(bool, offered);
    LocalServer server;
    QVERIFY(server.port() != 0);
    server.answers[kPath] = answer;
    server.answers["/moved.xml"] = moved;

    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TAboutPage *about = form->TabSheetAbout;
    // Set after the form is made, so these values replace what it took from its settings.
    about->UpdateChecker->endpoint = QUrl(server.url("127.0.0.1", kPath));
    about->UpdateChecker->token = QStringLiteral("s3cr3t7");
    // Short only where the server never answers: the first request of the
    // process takes longer on a busy machine.
    about->UpdateChecker->timeoutMs = answer.isEmpty() ? 400 : 3000;
    QList<QUrl> opened;
    // Collects the address instead of opening a browser.
    about->openAddress = [&](const QUrl &url) { opened.append(url); };
    MessageRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    form->MenuCheckForWSQUpdates->trigger();
    // Both timeouts, 400 and 3000 ms, lie below this bound, so a check that ignores its timeout
    // fails here.
    QVERIFY(clock.elapsed() < 5000);

    // The endpoint is plain HTTP: the token stays back, and a failed check
    // says why it may have failed.
    const bool isError = message.startsWith(QLatin1String("Error"));
    // The hint names the endpoint, and with it the port picked at run time, so it cannot be part
    // of the data row.
    if (isError)
        message += QStringLiteral("\n\n") + tokenWithheldText(about->UpdateChecker->endpoint);
    QCOMPARE(recorder.texts(), QStringList{message});
    QCOMPARE(recorder.messages[0].kind, isError ? MessageKind::Plain : MessageKind::Information);
    QCOMPARE(opened.size(), offered ? 1 : 0);
    // The download page has the endpoint's host and port but a path of its own.
    if (offered)
        QCOMPARE(opened[0].toString(), server.url("127.0.0.1", "/index.php?page=download_lumora"));
    // The client's headers; the token goes only over HTTPS.
    QVERIFY(!server.requests.isEmpty());
    // With a redirect this covers both hops. The check above keeps the loop from passing on an
    // empty list.
    for (const QByteArray &request : server.requests) {
        QVERIFY(request.startsWith("GET "));
        // The CRLF is part of the expected text, so a longer header value fails as well.
        QVERIFY(request.contains("User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1\r\n"));
        QVERIFY(request.contains("Accept: application/octet-stream\r\n"));
        QVERIFY(!request.contains("Authorization"));
        // Searches the whole request, which covers the address and other headers too.
        QVERIFY(!request.contains("s3cr3t7"));
    }
    // The token is never shown.
    for (const QString &text : recorder.texts())
        QVERIFY(!text.contains(QStringLiteral("s3cr3t7")));
}

void UpdateAboutTest::updateSettings()
{
    // The settings file names the endpoint and the token; over plain HTTP
    // the token is not sent, to the endpoint or after a redirect.
    LocalServer server;
    server.answers[kPath] =
        httpAnswer(302, "", "Location: " + server.url("localhost", "/moved.xml").toLatin1() + "\r\n");
    server.answers["/moved.xml"] = httpAnswer(200, versionFile("5.2"));
    const QString ini = dir_.filePath(QStringLiteral("update.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Must be on disk before makeForm, since the checker is expected to hold these values as soon
    // as the form exists.
    f.write("[Update]\nurl=" + server.url("127.0.0.1", kPath).toLatin1() + "\ntoken=abcdefg\n");
    f.close();
    auto form = makeForm(ini);
    TUpdateChecker *checker = form->TabSheetAbout->UpdateChecker;
    QCOMPARE(checker->endpoint.toString(), server.url("127.0.0.1", kPath));
    QCOMPARE(checker->token, QStringLiteral("abcdefg"));
    checker->timeoutMs = 2000;
    MessageRecorder recorder;
    form->TabSheetAbout->MenuCheckForWSQUpdatesClick();
    QCOMPARE(recorder.texts(), QStringList{QStringLiteral("You have the latest version of \"Lumora\".")});
    // One request for the redirect and one for the file. The two index accesses below rely on this
    // count.
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(!server.requests[0].contains("Authorization"));
    QVERIFY(!server.requests[1].contains("Authorization"));
    QVERIFY(checker->tokenWithheld());

    // Without a settings value, the environment gives the token; by default
    // there is none.
    qputenv("LUMORA_UPDATE_TOKEN", "env1234");
    // Made while the variable is set, because the token is expected right after construction.
    auto second = makeForm(dir_.filePath(QStringLiteral("none.ini")));
    QCOMPARE(second->TabSheetAbout->UpdateChecker->token, QStringLiteral("env1234"));
    // Cleared before the third form, which must find no token, and so that later tests do not
    // inherit it.
    qunsetenv("LUMORA_UPDATE_TOKEN");
    auto third = makeForm(dir_.filePath(QStringLiteral("none.ini")));
    QVERIFY(third->TabSheetAbout->UpdateChecker->token.isEmpty());
    QVERIFY(third->TabSheetAbout->UpdateChecker->endpoint.toString().endsWith(QLatin1String(kPath)));
    QCOMPARE(third->TabSheetAbout->UpdateChecker->endpoint.scheme(), QStringLiteral("https"));
}

// The result is the sign of a against b: -1 when a is older, 0 when they are equal, 1 when a is
// newer.
void UpdateAboutTest::versionCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("2 < 10") << "5.2.0"
                            << "5.10" << -1;
    QTest::newRow("missing part is 0") << "5.2"
                                       << "5.2.0" << 0;
    QTest::newRow("one more part") << "5.2.0"
                                   << "5.2.0.1" << -1;
    QTest::newRow("program newer") << "5.3"
                                   << "5.2.9" << 1;
    QTest::newRow("equal") << "5.2.0"
                           << "5.2.0" << 0;
    // The empty part after the dot counts as 0, just like a missing part.
    QTest::newRow("trailing dot") << "5.2."
                                  << "5.2" << 0;
    // The comparison puts up with such text, while parseUpdateVersion lets only digits and dots
    // through.
    QTest::newRow("not a number is 0") << "5.x"
                                       << "5.0" << 0;
    // "2 beta" is read as 2. If the whole part counted as 0, the result would be -1.
    QTest::newRow("blank ends a part") << "5.2 beta"
                                       << "5.2" << 0;
    // 6 against 5 settles it, and the later 99s are not weighed.
    QTest::newRow("first difference decides") << "6.0"
                                              << "5.99.99" << 1;
}

void UpdateAboutTest::versionCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(VersionCompare(a, b), result);
    // Swapping the sides must flip the sign, which catches a rule that treats a and b differently.
    QCOMPARE(VersionCompare(b, a), -result);
}

// A redirect may change the host and may go up to HTTPS, but it may not drop from HTTPS to HTTP or
// leave the web schemes.
void UpdateAboutTest::redirectRule_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https to https") << "https://a.example/x"
                                    << "https://b.example/y" << true;
    QTest::newRow("https to http") << "https://a.example/x"
                                   << "http://a.example/x" << false;
    QTest::newRow("http to https") << "http://a.example/x"
                                   << "https://a.example/x" << true;
    QTest::newRow("http to http") << "http://a.example/x"
                                  << "http://a.example/y" << true;
    QTest::newRow("to file") << "http://a.example/x"
                             << "file:///etc/passwd" << false;
}

void UpdateAboutTest::redirectRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    QCOMPARE(redirectAllowed(QUrl(from), QUrl(to)), allowed);
    // Host names ignore case, a missing port means 443 for HTTPS, and the path plays no part.
    // These two checks do not depend on the row.
    QVERIFY(sameOrigin(QUrl(QStringLiteral("https://a.example/x")), QUrl(QStringLiteral("https://A.example:443/y"))));
    QVERIFY(!sameOrigin(QUrl(QStringLiteral("https://a.example/x")), QUrl(QStringLiteral("https://a.example:8443/x"))));
}

void UpdateAboutTest::tokenRule_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("sent");
    QTest::newRow("HTTPS endpoint") << "https://a.example/v.xml"
                                    << "https://a.example/v.xml" << true;
    // Another spelling of the same origin, so the token still goes along.
    QTest::newRow("HTTPS, same origin after a redirect") << "https://a.example/v.xml"
                                                         << "https://A.example:443/moved.xml" << true;
    QTest::newRow("HTTPS, another host") << "https://a.example/v.xml"
                                         << "https://b.example/v.xml" << false;
    QTest::newRow("HTTPS, another port") << "https://a.example/v.xml"
                                         << "https://a.example:8443/v.xml" << false;
    QTest::newRow("HTTP endpoint") << "http://a.example/v.xml"
                                   << "http://a.example/v.xml" << false;
    // The loopback gets no exception, which is why the tests against LocalServer expect no
    // Authorization header.
    QTest::newRow("HTTP on the loopback") << "http://127.0.0.1/v.xml"
                                          << "http://127.0.0.1/v.xml" << false;
    // Moving up to HTTPS does not help: the endpoint itself is plain HTTP, and the scheme makes it
    // another origin.
    QTest::newRow("HTTP endpoint, HTTPS redirect") << "http://a.example/v.xml"
                                                   << "https://a.example/v.xml" << false;
}

// The access token goes only over HTTPS to the endpoint's own origin.
void UpdateAboutTest::tokenRule()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, url);
    // Mind the order: the address about to be requested comes first, the endpoint second, the
    // reverse of the columns.
    QTEST(tokenAllowed(QUrl(url), QUrl(endpoint)), "sent");
    // User name and password must be cut from the address shown. "pw" is searched in the whole
    // text, so its fixed wording may not contain these letters either.
    const QString why = tokenWithheldText(QUrl(QStringLiteral("http://user:pw@a.example/v.xml")));
    QVERIFY(why.contains(QStringLiteral("http://a.example/v.xml")));
    QVERIFY(!why.contains(QStringLiteral("pw")));
}

void UpdateAboutTest::versionText_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("numbers and dots") << QByteArray("5.10.2") << true;
    QTest::newRow("one number") << QByteArray("6") << true;
    // Blanks are dropped only at the ends: this gives "6.1", while "6 .0" below is refused.
    QTest::newRow("blanks around are trimmed") << QByteArray("  6.1\n") << true;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("letters") << QByteArray("6.0b") << false;
    QTest::newRow("inner blank") << QByteArray("6 .0") << false;
    // A part may not be empty, neither before the first dot nor between two dots.
    QTest::newRow("leading dot") << QByteArray(".6") << false;
    QTest::newRow("double dot") << QByteArray("6..0") << false;
    QTest::newRow("rich text") << QByteArray("&lt;b&gt;6&lt;/b&gt;") << false;
    // 64 is the last accepted length; this row and the next hold both sides of the limit.
    QTest::newRow("64 characters") << QByteArray(64, '7') << true;
    QTest::newRow("65 characters") << QByteArray(65, '7') << false;
}

// The update file's parser: only a version of digits and dots, only from a
// file of at most 64 KiB.
void UpdateAboutTest::versionText()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, accepted);
    QString parsed;
    QCOMPARE(parseUpdateVersion(versionFile(version), &parsed), accepted);
    if (accepted)
        QCOMPARE(parsed, QString::fromLatin1(version).trimmed());
    QByteArray large = versionFile("5.1");
    // Pads the file to exactly the limit. Blanks after the root element are valid XML, so size
    // alone decides: this file passes, and one more byte is refused.
    large.append(QByteArray(kMaxUpdateFileSize - large.size(), ' '));
    QVERIFY(parseUpdateVersion(large, &parsed));
    large.append(' ');
    QVERIFY(!parseUpdateVersion(large, &parsed));
}

// The newer version is shown in a real message box as plain text.
void UpdateAboutTest::versionShownAsPlainText()
{
    // No MessageRecorder here, because the test needs the real box to read its text format.
    LocalServer server;
    server.answers[kPath] = httpAnswer(200, versionFile("5.10"));
    auto form = makeForm(dir_.filePath(QStringLiteral("plain.ini")));
    TAboutPage *about = form->TabSheetAbout;
    about->UpdateChecker->endpoint = QUrl(server.url("127.0.0.1", kPath));
    about->UpdateChecker->timeoutMs = 2000;
    about->openAddress = [](const QUrl &) {};
    // No Qt::TextFormat has the value -1, so the comparison fails if the box was never seen.
    int format = -1;
    QString text;
    // A named std::function, so that the lambda can schedule itself again.
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // There is no box until the server's answer has been handled, so look again every 10 ms.
        if (!box) {
            QTimer::singleShot(10, answer);
            return;
        }
        format = int(box->textFormat());
        text = box->text();
        // The check waits for the box, so it has to be closed from here. Cancel declines the
        // download.
        box->button(QMessageBox::Cancel)->click();
    };
    // Queued before the blocking call below, whose event loop then runs it.
    QTimer::singleShot(0, answer);
    about->MenuCheckForWSQUpdatesClick();
    QCOMPARE(format, int(Qt::PlainText));
    QVERIFY(text.startsWith(QStringLiteral("Newer version 5.10 ")));
}

void UpdateAboutTest::memoryLine_data()
{
    QTest::addColumn<QString>("meminfo");
    QTest::addColumn<QString>("line");
    // 831488 / 1024 is exactly 812, and the line is expected to show one less, 811. By the same
    // count 1024 kB gives 0, and 20971520 kB gives 20,479 instead of 20,480.
    QTest::newRow("812 MiB") << "MemTotal:  2000000 kB\nMemFree:    831488 kB\n"
                             << "Available memory: 811 Mb";
    QTest::newRow("1 MiB") << "MemFree: 1024 kB\n"
                           << "Available memory: 0 Mb";
    // Without a MemFree entry the amount is 0, not an error.
    QTest::newRow("no entry") << "MemTotal: 1 kB\n"
                              << "Available memory: 0 Mb";
    QTest::newRow("thousands") << "MemFree: 20971520 kB\n"
                               << "Available memory: 20,479 Mb";
}

void UpdateAboutTest::memoryLine()
{
    QFETCH(QString, meminfo);
    QFETCH(QString, line);
    // The locale is passed in, so the thousands separator does not depend on the machine.
    QCOMPARE(availableMemoryLine(freeMemoryFromMeminfo(meminfo), QLocale(QLocale::English)), line);
}

void UpdateAboutTest::unameOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("text");
    QTest::newRow("line feed") << QByteArray("GNU/Linux\n") << "GNU/Linux";
    QTest::newRow("blanks and controls") << QByteArray("x86_64 \t\r\n\v\f\b ") << "x86_64";
    // Only the end is trimmed; the leading blank and the double blank stay.
    QTest::newRow("inner blanks kept") << QByteArray(" #1 SMP  Debian\n") << " #1 SMP  Debian";
    QTest::newRow("at most 1000 bytes") << QByteArray(1200, 'a') << QString(1000, QLatin1Char('a'));
}

void UpdateAboutTest::unameOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, text);
    QCOMPARE(trimCommandOutput(output), text);
}

void UpdateAboutTest::aboutPage()
{
    auto form = makeForm(dir_.filePath(QStringLiteral("about.ini")));
    TAboutPage *page = form->TabSheetAbout;
    QVERIFY(!form->isPageVisible(page));
    // One version for the viewer, lumora-cli and the library.
    QCOMPARE(page->LumoraAboutLabel->text(), QStringLiteral("Lumora v. 5.2.0"));
    // The label and the library must report the same version, so both expectations change
    // together.
    QCOMPARE(QString::fromLatin1(imagelib_version()), QStringLiteral("5.2.0"));
    const QStringList about = page->AboutMemo->toPlainText().split('\n');
    QCOMPARE(about.value(0), QStringLiteral("Views and converts between WSQ and other graphic file formats."));
    QVERIFY(about.contains(QStringLiteral("IFF - Amiga Bitmap Graphic (8 bits)")));
    QVERIFY(about.contains(QStringLiteral("Multiple images per file: No")));

    const QString meminfo = dir_.filePath(QStringLiteral("meminfo"));
    QFile f(meminfo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MemFree:   831488 kB\n");
    f.close();
    page->MeminfoFileName = meminfo;
    QStringList options;
    // Answers "-o" with "vo \n". The blank and the line feed must be gone from the line checked
    // below, which shows that the output is trimmed.
    page->runUname = [&](const QString &option) -> std::optional<QByteArray> {
        options.append(option);
        return QByteArray("v") + option.toLatin1().mid(1) + " \n";
    };
    MessageRecorder recorder;
    form->MenuAboutLumora->trigger();
    QVERIFY(recorder.messages.empty());
    QVERIFY(form->isPageVisible(page));
    QCOMPARE(form->LumoraPageControl->currentWidget(), static_cast<QWidget *>(page));
    // The order matters too, one call for each field of the operating system line.
    QCOMPARE(options, (QStringList{"-o", "-m", "-s", "-r", "-v", "-n"}));
    const QStringList lines = page->SysInfoMemo->toPlainText().split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].startsWith(QStringLiteral("FBI certified WSQ implementation number: ")));
    // Only the form of date and time is checked, as the values change with each build.
    QVERIFY(QRegularExpression(
                QStringLiteral(
                    "^Lumora compiled for Linux 64-bit, compilation date: \\d{4}/\\d\\d/\\d\\d, time: \\d\\d:\\d\\d$"))
                .match(lines[1])
                .hasMatch());
    QCOMPARE(lines[2], QStringLiteral("INI file location:"));
    QCOMPARE(lines[3], form->IniFileName);
    QVERIFY(lines[4].startsWith(QStringLiteral("Available memory: ")) && lines[4].endsWith(QStringLiteral("811 Mb")));
    QCOMPARE(lines[5], QStringLiteral("Operating system: vo, Architecture: vm, Kernel Name: vs, "
                                      "Kernel Release: vr, Kernel Version: vv, Network Node: vn"));

    // Reopening rebuilds the box; "Ok" hides the page.
    page->AboutButtonClick();
    // Still 6 lines and not 12: the old text is replaced, not added to.
    QCOMPARE(page->SysInfoMemo->toPlainText().split('\n').size(), 6);
    page->AboutOkButton->click();
    QVERIFY(!form->isPageVisible(page));

    // uname that cannot be run: the error report, and the page stays hidden.
    page->runUname = [](const QString &) -> std::optional<QByteArray> { return std::nullopt; };
    page->AboutButtonClick();
    // The recorder was empty until now, so this one message comes from the failed call.
    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].kind, MessageKind::ErrorReport);
    QVERIFY(!form->isPageVisible(page));

    // The real command, run directly.
    page->runUname = TAboutPage(nullptr).runUname;
    const std::optional<QByteArray> kernel = page->runUname(QStringLiteral("-s"));
    QVERIFY(kernel.has_value());
    QCOMPARE(trimCommandOutput(*kernel), QStringLiteral("Linux"));
}

QTEST_MAIN(UpdateAboutTest)
#include "update_about_test.moc"
