// A picture file changed or cut short by another program, while the window
// reads it or after the picture is shown: never a crash, never half a
// picture, and a picture already shown (with what is made from it: a
// sharper zoom, an export) stays exactly as it was.
#include "controls/PictureBox.h"
#include "core/ControlNames.h"
#include "platform/QtPlatform.h"
#include "render/Avatar.h"
#include "FixtureWriters.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

// Grain that libjpeg cannot squeeze much, so the file spans several of the
// reader's chunks (1 MB each).
QByteArray grainyPhoto(int seed)
{
    fixtures::JpegLayout layout;
    layout.width = 2000;
    layout.height = 1500;
    layout.quality = 95;
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
    return fixtures::jpegFile(layout, [&](int y, std::uint8_t *row) {
        for (int x = 0; x < layout.width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x * 3] = static_cast<std::uint8_t>((x + seed * 40) / 16 + (state & 127));
            row[x * 3 + 1] = static_cast<std::uint8_t>(y / 12 + ((state >> 8) & 127));
            row[x * 3 + 2] = static_cast<std::uint8_t>(state >> 24);
        }
    });
}

enum class Change { Truncate, Empty, Overwrite, Remove, Grow };

// What another program does to the file.
void change(const QString &path, Change how, const QByteArray &other)
{
    QFile file(path);
    switch (how) {
    case Change::Truncate:
        file.resize(file.size() / 2);
        break;
    case Change::Empty:
        file.resize(0);
        break;
    case Change::Overwrite:
        // Another photo written over it in place, as an editor saving does.
        if (file.open(QIODevice::ReadWrite)) {
            file.write(other);
            file.close();
        }
        break;
    case Change::Remove:
        file.remove();
        break;
    case Change::Grow:
        if (file.open(QIODevice::Append)) {
            file.write(QByteArray(3 * 1024 * 1024, '\x55'));
            file.close();
        }
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Change)

class FileChangesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void changedAfterLoad_data();
    void changedAfterLoad();
    void changedWhileRead_data();
    void changedWhileRead();
    void changedWhileReadForADrop();

private:
    void choose(const QString &path);
    void zoomInAndBack(QImage *zoomed);

    std::unique_ptr<TestWindow> t;
    QTemporaryDir dir;
    QByteArray photo;
    QByteArray otherPhoto;
    QString path;
    PictureBox *canvas = nullptr;
};

void FileChangesTest::initTestCase()
{
    tilvane::setUpApplication();
    photo = grainyPhoto(1);
    otherPhoto = grainyPhoto(2);
    // Several chunks, so a change can fall between two of them.
    QVERIFY(photo.size() > 2 * 1024 * 1024);
    QVERIFY(otherPhoto.size() > 2 * 1024 * 1024);
}

void FileChangesTest::init()
{
    t = TestWindow::create();
    QVERIFY(t);
    canvas = t->control<PictureBox>(names::kCanvas);
    path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile::remove(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(photo), photo.size());
}

void FileChangesTest::choose(const QString &file)
{
    t->platform.fileAnswers.push_back(file);
    t->control<QAbstractButton>(names::kPictureButton)->click();
    QVERIFY(tilvane::test::waitForLoads(canvas));
}

void FileChangesTest::zoomInAndBack(QImage *zoomed)
{
    canvas->zoomBy(6.0, QPointF(51, 51));
    QTRY_VERIFY_WITH_TIMEOUT(!canvas->sharperPending(), 10000);
    QVERIFY(canvas->sourceSize().width() > 200);
    *zoomed = canvas->snapshot();
    canvas->setFraming(decode::Framing{});
    QTRY_VERIFY_WITH_TIMEOUT(!canvas->sharperPending(), 10000);
}

void FileChangesTest::changedAfterLoad_data()
{
    QTest::addColumn<Change>("how");
    QTest::newRow("cut to half") << Change::Truncate;
    QTest::newRow("cut to nothing") << Change::Empty;
    QTest::newRow("another photo written over it") << Change::Overwrite;
    QTest::newRow("removed") << Change::Remove;
}

void FileChangesTest::changedAfterLoad()
{
    QFETCH(Change, how);
    choose(path);
    QVERIFY(canvas->hasPicture());
    // Zooming in decodes the picture again, sharper, from what the canvas
    // holds; so does every export. Neither may see the file's new state.
    QImage zoomed;
    zoomInAndBack(&zoomed);
    const QImage shown = canvas->snapshot();
    const QImage exported = render::renderAvatar(canvas->composition(), 512);

    change(path, how, otherPhoto);

    QImage zoomedAgain;
    zoomInAndBack(&zoomedAgain);
    QCOMPARE(zoomedAgain, zoomed);
    QCOMPARE(canvas->snapshot(), shown);
    QCOMPARE(render::renderAvatar(canvas->composition(), 512), exported);
    QCOMPARE(canvas->pictureBytes(), photo);
}

void FileChangesTest::changedWhileRead_data()
{
    QTest::addColumn<Change>("how");
    QTest::addColumn<bool>("shows");
    // A file that shrinks while read is a failed read: no picture, as for
    // any read that fails; never the part that was read.
    QTest::newRow("cut to half") << Change::Truncate << false;
    QTest::newRow("cut to nothing") << Change::Empty << false;
    QTest::newRow("removed") << Change::Remove << true; // the open file is still read whole
    // A file that grows is taken at the size it had when the read began.
    QTest::newRow("grown") << Change::Grow << true;
    QTest::newRow("another photo written over it") << Change::Overwrite << true;
}

void FileChangesTest::changedWhileRead()
{
    QFETCH(Change, how);
    QFETCH(bool, shows);
    // The reader lets the window repaint between chunks; the change comes then.
    bool changed = false;
    QTimer::singleShot(0, this, [&] {
        change(path, how, otherPhoto);
        changed = true;
    });
    choose(path);
    QVERIFY2(changed, "the change should have come while the file was read");
    QCOMPARE(canvas->hasPicture(), shows);
    if (how == Change::Remove || how == Change::Grow)
        QCOMPARE(canvas->pictureBytes(), photo);
    if (how == Change::Overwrite) {
        // The start of one photo and the rest of another: decoded as far as
        // it goes, at the picture's own size, and kept as read.
        QCOMPARE(canvas->pictureBytes().size(), photo.size());
        QCOMPARE(canvas->pictureSize(), QSize(2000, 1500));
    }

    // The window goes on: the next picture shows.
    QFile::remove(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(photo);
    file.close();
    choose(path);
    QVERIFY(canvas->hasPicture());
    QCOMPARE(canvas->pictureBytes(), photo);
}

void FileChangesTest::changedWhileReadForADrop()
{
    // A dropped file that turns out unreadable changes nothing on screen.
    choose(path);
    const QImage shown = canvas->snapshot();
    const QString dropped = dir.filePath(QStringLiteral("dropped.jpg"));
    QFile file(dropped);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(otherPhoto);
    file.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    const QPoint at = canvas->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &enter);
    QVERIFY(enter.isAccepted());
    bool changed = false;
    QTimer::singleShot(0, this, [&] {
        change(dropped, Change::Truncate, {});
        changed = true;
    });
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &drop);
    QVERIFY(changed);
    QCOMPARE(canvas->snapshot(), shown);
    QCOMPARE(canvas->pictureBytes(), photo);
}

QTEST_MAIN(FileChangesTest)
#include "test_file_changes.moc"
