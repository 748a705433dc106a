// The credit links open through the handler the desktop registered: the
// address's own (its file type or scheme), else the one for web pages; with
// neither, openUrl says it failed (the window then names the address).
// xdg-mime is scripted, the desktop files are written in a data folder of the
// test's own, and the "browser" writes what it was given to a file.
#include "platform/QtPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tilvane;

class OpenUrlTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensWithTheRegisteredHandler_data();
    void opensWithTheRegisteredHandler();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes, bool executable = false);
};

void OpenUrlTest::write(const QString &name, const QByteArray &bytes, bool executable)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

void OpenUrlTest::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("data/applications"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
    // xdg-mime query default MIME: the line for MIME in the file "map".
    write(QStringLiteral("bin/xdg-mime"),
          "#!/bin/sh\nsed -n \"s|^$3=||p\" \"" + path(QStringLiteral("map")).toUtf8() + "\"\n", true);
    // Exec as the desktop entry format writes it: a quoted word with escapes,
    // %% for a percent sign, %u or %F for the address, %i for nothing here.
    const QByteArray shell = "/bin/sh -c \"printf %%s \\\\\"\\\\$1\\\\\" > " + path(QStringLiteral("opened")).toUtf8() + "\" sh";
    write(QStringLiteral("data/applications/browser.desktop"),
          "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + shell
              + " %u\n[Desktop Action new]\nExec=/bin/false\n");
    write(QStringLiteral("data/applications/viewer.desktop"),
          "[Desktop Entry]\nType=Application\nExec=" + shell + " %F --icon %i\n");
    qputenv("PATH", path(QStringLiteral("bin")).toUtf8() + ":/usr/bin:/bin");
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", path(QStringLiteral("none")).toUtf8());
}

void OpenUrlTest::opensWithTheRegisteredHandler_data()
{
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");
    const QUrl web(QStringLiteral("https://tilvane.example/about?x=1"));
    QTest::newRow("the scheme's own") << QByteArray("x-scheme-handler/https=browser.desktop\n") << web << true;
    QTest::newRow("web pages' handler after none for the scheme")
        << QByteArray("text/html=browser.desktop\n") << web << true;
    QTest::newRow("web pages' handler after a missing one")
        << QByteArray("x-scheme-handler/https=gone.desktop\ntext/html=viewer.desktop\n") << web << true;
    QTest::newRow("a local page") << QByteArray("text/html=viewer.desktop\n")
                                  << QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/about page.html")) << true;
    QTest::newRow("nothing registered") << QByteArray() << web << false;
    QTest::newRow("a path is no desktop file") << QByteArray("text/html=/bin/true\n") << web << false;
}

void OpenUrlTest::opensWithTheRegisteredHandler()
{
    QFETCH(QByteArray, map);
    QFETCH(QUrl, url);
    QFETCH(bool, opened);
    write(QStringLiteral("map"), map);
    QFile::remove(path(QStringLiteral("opened")));
    QtPlatform platform;
    QCOMPARE(platform.openUrl(url), opened);
    if (!opened)
        return;
    // Started detached: the file appears once the handler has run.
    QTRY_VERIFY(QFileInfo(path(QStringLiteral("opened"))).size() > 0);
    QFile written(path(QStringLiteral("opened")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), url.isLocalFile() ? url.toLocalFile() : url.toString());
}

QTEST_MAIN(OpenUrlTest)
#include "test_open_url.moc"
