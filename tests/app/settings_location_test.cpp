// Where the viewer keeps its settings: beside the program when its folder is
// writable, else in the user's configuration folder.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/settings_location.h"

using namespace lumora;

class SettingsLocationTest : public QObject {
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void realFolders();
};

void SettingsLocationTest::decision_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the program") << "/opt/lumora/lumora" << true << "/x/cfg"
                                        << "/opt/lumora/lumora.ini";
    QTest::newRow("XDG_CONFIG_HOME") << "/usr/bin/lumora" << false << "/x/cfg"
                                     << "/x/cfg/lumora/lumora.ini";
    QTest::newRow("unset: ~/.config") << "/usr/bin/lumora" << false << ""
                                      << "/home/u/.config/lumora/lumora.ini";
    QTest::newRow("relative: ~/.config") << "/usr/bin/lumora" << false << "cfg"
                                         << "/home/u/.config/lumora/lumora.ini";
}

void SettingsLocationTest::decision()
{
    QFETCH(QString, program);
    QFETCH(bool, writable);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    QCOMPARE(settingsFileNameFor(program, writable, xdg, QStringLiteral("/home/u")), expected);
}

// Real folders and the real environment: a writable program folder keeps the
// file beside the program; a read-only one sends it to XDG_CONFIG_HOME.
void SettingsLocationTest::realFolders()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString config = scratch.filePath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString writableProgram = scratch.filePath(QStringLiteral("bin/lumora"));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("bin"))));
    QCOMPARE(settingsFileNameFor(writableProgram), scratch.filePath(QStringLiteral("bin/lumora.ini")));

    // A folder that does not exist cannot be written either.
    QCOMPARE(settingsFileNameFor(scratch.filePath(QStringLiteral("gone/lumora"))),
             config + QStringLiteral("/lumora/lumora.ini"));

    if (geteuid() == 0)
        QSKIP("root writes into read-only folders; the decision table covers that branch");
    const QString readOnly = scratch.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(readOnly));
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QCOMPARE(settingsFileNameFor(readOnly + QStringLiteral("/lumora")), config + QStringLiteral("/lumora/lumora.ini"));
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "settings_location_test.moc"
