#include "platform/QtPlatform.h"

#include "core/Colour.h"
#include "core/FontRecord.h"

#include <QClipboard>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QToolTip>
#include <QWidget>
#include <QScreen>
#include <QStandardPaths>
#include <cmath>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace tilvane {

std::optional<FontDialogChoice> QtPlatform::chooseFont(QWidget *owner, const FontDialogRequest &initial)
{
    if (!fontDialog_)
        return std::nullopt;
    return fontDialog_(owner, initial, screenDpiY());
}

void QtPlatform::messageBox(QWidget *owner, const QString &caption, const QString &text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok, owner);
    // Modal to the whole program, like a task-modal box with no owner.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool QtPlatform::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

std::optional<QString> QtPlatform::openFileName(QWidget *owner, const QString &preselected)
{
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!preselected.isEmpty()) {
        const QFileInfo info(preselected);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || !QFileInfo(files.first()).isFile())
        return std::nullopt;
    return files.first();
}

std::optional<std::uint32_t> QtPlatform::chooseColour(QWidget *owner, std::optional<std::uint32_t> initial)
{
    const QColor start = initial ? toQColor(*initial) : QColor(Qt::black);
    const QColor chosen = QColorDialog::getColor(start, owner);
    if (!chosen.isValid())
        return std::nullopt;
    return fromQColor(chosen);
}

int QtPlatform::screenDpiY()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? int(std::lround(screen->logicalDotsPerInchY())) : 96;
    return dpi > 0 ? dpi : 96;
}

QByteArray QtPlatform::defaultGuiFontRecord()
{
    const FontRecord preferred = defaultGuiFontDescription();
    if (QFontDatabase::families().contains(preferred.face()))
        return preferred.serialise();
    return defaultGuiFontDescription(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()).serialise();
}

QString QtPlatform::desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QByteArray QtPlatform::readWholeFile(const QString &path) { return readWholeFileResponsively(path, kMaxFileBytes); }

std::optional<QString> QtPlatform::saveFileName(QWidget *owner, const QString &suggested, const QString &filter)
{
    const QString name = QFileDialog::getSaveFileName(owner, QString(), suggested, filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<ExportSettings> QtPlatform::chooseExport(QWidget *owner, const ExportSettings &initial)
{
    if (!exportDialog_)
        return std::nullopt;
    return exportDialog_(owner, initial);
}

void QtPlatform::setClipboardData(QMimeData *data)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(data);
    else
        delete data;
}

const QMimeData *QtPlatform::clipboardData()
{
    static const QMimeData empty;
    const QMimeData *data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    return data ? data : &empty;
}

void QtPlatform::showNote(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    QToolTip::showText(widget->mapToGlobal(widget->rect().center()), text, widget, QRect(), 4000);
}

namespace {

// The fresh memory a large file is read into costs a page fault every 4 KB:
// for a 5 MB photo about 1 ms more than the read itself (measured: 2.2-2.7 ms
// against 1.3 ms with huge pages). Asking for huge pages over the buffer's
// 2 MB-aligned inside before the first write halves that. A mapping of the
// file instead would cost nothing to read, but a file cut short by another
// program afterwards would take the program down on the next decode of it.
void preferHugePages(char *data, qint64 size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + static_cast<std::uintptr_t>(size)) & ~(kHuge - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

} // namespace

QByteArray readWholeFileResponsively(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return {};
    // Looked at before opening: a directory gives nothing, a pipe or device
    // could block or never end, and an oversized file is refused unread.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0 || info.size() > maxBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= 0 || size > maxBytes)
        return {};
    QByteArray data;
    try {
        data.resize(size);
    } catch (const std::bad_alloc &) {
        return {};
    }
    preferHugePages(data.data(), size);
    constexpr qint64 kChunk = 1024 * 1024;
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(data.data() + done, std::min(kChunk, size - done));
        if (got <= 0)
            return {}; // failed, or the file shrank meanwhile: nothing half-read
        done += got;
        // Let the window repaint between chunks of a large file. User input
        // waits, so no handler can start while this one is reading.
        if (done < size && QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // A file that grew while being read is taken at the size it had at first.
    return data;
}

} // namespace tilvane
