#include "platform/QtPlatform.h"

#include "core/Colour.h"
#include "core/FontRecord.h"

#include <QClipboard>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QStandardPaths>
#include <cmath>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace tilvane {

std::optional<QString> QtPlatform::chooseFileToOpen(QWidget *owner, const FileDialogRequest &request)
{
    QFileDialog dialog(owner, request.title, request.start, request.filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.start.isEmpty() && QFileInfo(request.start).isFile()) {
        dialog.setDirectory(QFileInfo(request.start).absolutePath());
        dialog.selectFile(QFileInfo(request.start).fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> QtPlatform::chooseFileToSave(QWidget *owner, const FileDialogRequest &request)
{
    const QString name = QFileDialog::getSaveFileName(owner, request.title, request.start, request.filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString QtPlatform::picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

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

namespace {

// The desktop file the desktop registered for mime ("firefox-esr.desktop"),
// as xdg-mime tells it; nullopt when xdg-mime itself cannot be run.
std::optional<QString> registeredHandler(const QString &xdgMime, const QString &mime)
{
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mime});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return query.error() == QProcess::FailedToStart ? std::nullopt : std::optional<QString>(QString());
    }
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed().section(QLatin1Char(';'), 0, 0);
}

// The words of a desktop file's Exec value: its string escapes undone
// (\s, \n, \t, \r, \\), then split at blanks outside double quotes, in which
// a backslash keeps the next character.
QStringList execWords(const QString &value)
{
    QString exec;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            exec += value[i];
            continue;
        }
        const QChar next = value[++i];
        exec += next == QLatin1Char('s')   ? QChar(u' ')
                : next == QLatin1Char('n') ? QChar(u'\n')
                : next == QLatin1Char('t') ? QChar(u'\t')
                : next == QLatin1Char('r') ? QChar(u'\r')
                                           : next;
    }
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word += exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// Starts the program a desktop file runs for target, its field codes (%u,
// %f and the like) filled in; false when it cannot be started.
bool launchDesktopFile(const QString &desktopFile, const QString &target)
{
    if (desktopFile.isEmpty() || desktopFile.contains(QLatin1Char('/')))
        return false;
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    // "kde-org.kde.dolphin.desktop" may live as kde/org.kde.dolphin.desktop.
    for (qsizetype dash = desktopFile.indexOf(QLatin1Char('-')); path.isEmpty() && dash > 0;
         dash = desktopFile.indexOf(QLatin1Char('-'), dash + 1)) {
        QString nested = desktopFile;
        nested[dash] = QLatin1Char('/');
        path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, nested);
    }
    QFile file(path);
    if (path.isEmpty() || file.size() > (1 << 20) || !file.open(QIODevice::ReadOnly))
        return false;
    QString exec;
    bool inEntry = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5);
    }
    const QStringList words = execWords(exec);
    if (words.isEmpty())
        return false;
    QStringList args;
    bool placed = false;
    for (const QString &word : words.mid(1)) {
        static const QRegularExpression files(QStringLiteral("^%[uUfF]$"));
        if (files.match(word).hasMatch()) {
            if (!placed)
                args << target;
            placed = true;
            continue;
        }
        // The other field codes (%i, %c, %k and the deprecated ones) stand for nothing here.
        if (word.size() == 2 && word[0] == QLatin1Char('%') && word[1] != QLatin1Char('%'))
            continue;
        QString arg = word;
        arg.replace(QLatin1String("%%"), QLatin1String("%"));
        args << arg;
    }
    if (!placed)
        args << target;
    return QProcess::startDetached(words.first(), args);
}

} // namespace

bool QtPlatform::openUrl(const QUrl &url)
{
    // xdg-open starts its handler and says nothing when there is none, so
    // the handler is looked up here: the one registered for the address (the
    // file's type, or its scheme), else the one for web pages.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return QDesktopServices::openUrl(url);
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    const QString own = url.isLocalFile() ? QMimeDatabase().mimeTypeForFile(target).name()
                                          : QStringLiteral("x-scheme-handler/") + url.scheme();
    for (const QString &mime : {own, QStringLiteral("text/html")}) {
        const std::optional<QString> handler = registeredHandler(xdgMime, mime);
        if (!handler)
            return QDesktopServices::openUrl(url);
        if (launchDesktopFile(*handler, target))
            return true;
    }
    return false;
}

std::optional<QString> QtPlatform::openFileName(QWidget *owner, const QString &preselected)
{
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!preselected.isEmpty()) {
        const QFileInfo info(preselected);
        if (info.isDir()) {
            dialog.setDirectory(info.absoluteFilePath());
        } else {
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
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

std::optional<ExportSettings> QtPlatform::chooseExport(QWidget *owner, const ExportSettings &initial, bool animated)
{
    if (!exportDialog_)
        return std::nullopt;
    return exportDialog_(owner, initial, animated);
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

namespace {

// A note beside a widget that stays until its time is up, wherever the
// pointer goes (a tool tip hides as soon as the pointer leaves), and never
// takes the focus. One at a time: a new note replaces the one shown.
class NoteLabel : public QLabel {
public:
    explicit NoteLabel(QWidget *owner)
        : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("canvasNote"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWordWrap(true);
        setMargin(4);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setAutoFillBackground(true);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        hide_.setSingleShot(true);
        QObject::connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
    }

    void showBeside(QWidget *widget, const QString &text)
    {
        // One line while it fits in 240 pixels (a wrapping label's own size
        // hint would break even a short note); wrapped at 240 beyond.
        constexpr int kWidest = 240;
        setText(text);
        setWordWrap(false);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        adjustSize();
        if (width() > kWidest) {
            setWordWrap(true);
            setFixedWidth(kWidest);
            resize(kWidest, heightForWidth(kWidest));
        }
        // Right of the widget, its top level with the widget's; on the left
        // when the screen ends first.
        const QRect at(widget->mapToGlobal(QPoint()), widget->size());
        QPoint place(at.right() + 8, at.top());
        if (const QScreen *screen = widget->screen()) {
            const QRect area = screen->availableGeometry();
            if (place.x() + width() > area.right())
                place.setX(at.left() - 8 - width());
            place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
        move(place);
        show();
        raise();
        // Long enough to read: four seconds, more for a long note.
        hide_.start(4000 + 60 * int(text.size()));
    }

private:
    QTimer hide_;
};

} // namespace

void QtPlatform::showNote(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    // Owned by the widget's window, and gone with it.
    static QPointer<NoteLabel> note;
    if (!note || note->parentWidget() != widget->window()) {
        delete note;
        note = new NoteLabel(widget->window());
    }
    // Shown once the window is: a note given while it is being set up waits.
    QPointer<QWidget> target(widget);
    const auto show = [target, text] {
        if (target && note)
            note->showBeside(target, text);
    };
    if (widget->isVisible())
        show();
    else
        QTimer::singleShot(300, widget, show);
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
