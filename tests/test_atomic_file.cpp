// Writing a file completely or not at all: new files get 0666 less the
// umask, a file replaced keeps its mode, a link is followed, and every
// failure says why in the message's language.
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tilvane;

namespace {

using Write = WriteResult (*)(const QString &, const QByteArray &);

// Returns the permission bits, including the setuid, setgid and sticky bits kept by the 07777
// mask. It returns -1 when stat fails, so a file that was never made can never match an expected
// mode.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Yields an empty array when the file cannot be opened, so a missing file compares unequal to any
// expected contents.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Registering the function pointer type lets it serve as a QTest column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Write)

class AtomicFileTest : public QObject {
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void followsALink();
    void failuresSayWhy_data();
    void failuresSayWhy();
};

void AtomicFileTest::modes_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<int>("mask");
    // Two writers crossed with three masks give six rows, named for example "flushed, umask 022".
    for (const auto &[name, write] : {std::pair{"flushed", &writeFileAtomically}, std::pair{"unflushed", &writeFileAtomicallyUnsynced}})
        for (int mask : {022, 077, 002})
            QTest::addRow("%s, umask %03o", name, mask) << Write(write) << mask;
}

void AtomicFileTest::modes()
{
    QFETCH(Write, write);
    QFETCH(int, mask);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("avatar.png"));
    // The umask is process-wide. It is changed only around the first write and the stat, and it is
    // restored before any check can end the test early.
    const mode_t before = ::umask(mode_t(mask));
    const WriteResult made = write(path, "first");
    const int newMode = modeOf(path);
    ::umask(before);
    QVERIFY(made.ok());
    // For example, mask 022 gives 0644, 077 gives 0600 and 002 gives 0664.
    QCOMPARE(newMode, 0666 & ~mask);

    // 0640 differs from all three creation modes, so finding it again after the second write shows
    // the replaced file's mode was kept rather than worked out afresh from the umask.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const WriteResult replaced = write(path, "second");
    QVERIFY(replaced.ok());
    QCOMPARE(contents(path), QByteArray("second"));
    QCOMPARE(modeOf(path), 0640);
    // Listing hidden files as well shows that no temporary file is left beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"avatar.png"});
}

// A link is followed: what it names is replaced, and it stays a link.
void AtomicFileTest::followsALink()
{
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("real.png"));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("link.png"));
    QVERIFY(writeFileAtomically(target, "old").ok());
    QVERIFY(QFile::link(target, link));
    QVERIFY(writeFileAtomically(link, "new").ok());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contents(target), QByteArray("new"));
}

void AtomicFileTest::failuresSayWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    using F = WriteResult::Failure;
    QTest::newRow("no folder") << "missing/a.png" << QByteArray("x") << int(F::NoFolder) << "the folder does not exist"
                               << "文件夹不存在";
    QTest::newRow("a folder in the way") << "folder" << QByteArray("x") << int(F::IsFolder)
                                         << "a folder of that name is in the way" << "同名的文件夹已经存在";
    QTest::newRow("nothing to write") << "a.png" << QByteArray() << int(F::NothingToWrite) << "there is no image to write"
                                      << "没有可写的图像";
    // The temporary name beside it is longer still.
    QTest::newRow("a name too long") << QString(250, QLatin1Char('n')) << QByteArray("x") << int(F::CannotWrite)
                                     << "File name too long" << "文件名过长";
}

void AtomicFileTest::failuresSayWhy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, failure);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QTemporaryDir dir;
    // Every row gets this directory, so the "a folder in the way" row finds it; the other rows
    // never touch it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const WriteResult result = writeFileAtomicallyUnsynced(QDir(dir.path()).filePath(name), bytes);
    // The failure is compared as an int because the rows store the enum that way.
    QCOMPARE(int(result.failure), failure);
    QCOMPARE(describe(result, false), english);
    QCOMPARE(describe(result, true), chinese);
    // After any failure, not one file may remain in the directory. The "folder" directory itself
    // is not counted, because only files are listed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(AtomicFileTest)
#include "test_atomic_file.moc"
