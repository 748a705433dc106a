#include "testsupport.h"

#include "app/Startup.h"
#include "handlers/Handlers.h"
#include "app/WindowBuilder.h"
#include "core/WindowDefinition.h"
#include "controls/PictureBox.h"
#include "core/FontRecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane::test {

std::unique_ptr<TestWindow> TestWindow::create(bool show)
{
    // Settings of the test's own (CTest points XDG_CONFIG_HOME into the build
    // folder): every window starts from none, as on a new machine.
    if (qEnvironmentVariable("XDG_CONFIG_HOME").contains(QStringLiteral("/tests/home/")))
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tilvane"), QStringLiteral("tilvane")).clear();
    auto t = std::make_unique<TestWindow>();
    const auto definition = parseWindowDefinition(builtInWindowDefinition());
    if (!definition)
        return nullptr;
    t->window = buildMainWindow(*definition, t->platform, programHandlers());
    if (!t->window)
        return nullptr;
    installWindowActions(*t->window);
    if (show) {
        showMainWindow(*t->window);
        if (!QTest::qWaitForWindowActive(t->window.get()))
            return nullptr;
    }
    return t;
}

bool waitForLoads(QWidget *canvas, int timeoutMs)
{
    auto *box = qobject_cast<PictureBox *>(canvas);
    if (!box)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (box->isLoading() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return !box->isLoading();
}

QImage shownOnScreen(QWidget *widget)
{
    QWidget *top = widget->window();
    // Paints are posted; let them land in the backing store first.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCoreApplication::processEvents();
    const QPoint at = widget->mapTo(top, QPoint());
    const QPixmap shot = top->screen()->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height());
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

// Makes a file or folder read-only in a way that holds for root too (tests
// run as root in CI, where mode bits do not stop writes): the immutable
// flag. False when the file system cannot do that.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool setReadOnly(const QString &path, bool on)
{
    if (geteuid() != 0) {
        const QFileInfo info(path);
        const auto mode = info.isDir() ? (on ? 0555 : 0755) : (on ? 0444 : 0644);
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

int countPixelsNot(const QImage &image, QRgb colour, const QRect &area)
{
    const QRect r = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                ++count;
    return count;
}

} // namespace tilvane::test
