#include "testsupport.h"

#include "app/Startup.h"
#include "handlers/Handlers.h"
#include "app/WindowBuilder.h"
#include "app/WindowDefinition.h"
#include "core/FontRecord.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace tilvane::test {

std::unique_ptr<TestWindow> TestWindow::create(bool show)
{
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
