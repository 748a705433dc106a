/*
 * Lays out command-line help for a terminal of a given width, counting East Asian wide characters
 * as two columns. formatHelp stacks usage, description, the visible options, arguments and
 * epilogue. wrapText breaks each paragraph greedily at Unicode line boundaries, adjusted so option
 * names and a lone "-" stay whole, and addList sets names in a column with their wrapped
 * descriptions beside them. commandLineErrorText runs a parser only for its error message, using
 * Qt's Chinese translation when the locale is Chinese.
 */
#include "core/HelpText.h"

#include "core/Texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTranslator>
#include <algorithm>
#include <memory>

namespace tilvane {
namespace {

bool isWide(char32_t c)
{
    // Code points in these blocks (Hangul, CJK symbols and ideographs, kana, Yi, full-width forms
    // and most emoji) take two terminal columns; any other, combining marks included, counts as
    // one.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
           || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
           || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF)
           || (c >= 0x20000 && c <= 0x3FFFD);
}

QString chopTrailingSpaces(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

QString optionNames(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString joined = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        joined += QStringLiteral(" <%1>").arg(option.valueName());
    return joined;
}

// Names in a column, their descriptions wrapped beside them; a name too long
// for the column gets its description on the lines below.
void addList(QStringList &lines, const std::vector<std::pair<QString, QString>> &entries, int width)
{
    int column = 0;
    for (const auto &[name, description] : entries)
        column = std::max(column, displayWidth(name));
    // The name column is capped at a third of the width and the description column never drops
    // below 20; at width 80 with a 30-wide name, the column is 26 and descriptions get 50.
    column = std::min(column, width / 3);
    const int textWidth = std::max(20, width - column - 4);
    const QString indent(column + 4, QLatin1Char(' '));
    for (const auto &[name, description] : entries) {
        const QStringList wrapped = wrapText(description, textWidth);
        const int nameWidth = displayWidth(name);
        QString first = QStringLiteral("  ") + name;
        qsizetype next = 0;
        // A name wider than the column stands alone on its first line, and every description line
        // goes below it at the indent.
        if (nameWidth <= column) {
            first += QString(column - nameWidth + 2, QLatin1Char(' '));
            if (!wrapped.isEmpty())
                first += wrapped[next++];
        }
        // Trimming drops the padding when a description is empty.
        lines << chopTrailingSpaces(first);
        for (; next < wrapped.size(); ++next)
            lines << indent + wrapped[next];
    }
}

} // namespace

int displayWidth(const QString &text)
{
    int width = 0;
    // Counts code points, not UTF-16 units, so a character outside the BMP counts once.
    for (const char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

QStringList wrapText(const QString &text, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        // Where a line may end.
        std::vector<qsizetype> breaks;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
        // toNextBoundary gives -1 past the last boundary, and position 0 is never a line end, so
        // the loop stops at any value up to 0.
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            // Unicode lets a line end after a hyphen; an option named in the
            // text ("--fill") stays whole.
            if (at < paragraph.size() && paragraph[at - 1] == QLatin1Char('-') && paragraph[at].isLetterOrNumber())
                continue;
            // Nor does a lone "-" (standard output) end a line apart from what
            // it does: the line may end before it instead (Unicode has no
            // break before a hyphen).
            if (at >= 2 && paragraph[at - 1].isSpace() && paragraph[at - 2] == QLatin1Char('-')
                && (at == 2 || !(paragraph[at - 3].isLetterOrNumber() || paragraph[at - 3] == QLatin1Char('-')))) {
                // Instead the line may end before the "-": in "write to - now" the break goes
                // before "-" unless one is already there or the "-" opens the paragraph.
                if (at > 2 && (breaks.empty() || breaks.back() < at - 2))
                    breaks.push_back(at - 2);
                continue;
            }
            breaks.push_back(at);
        }
        // The paragraph's end is always the last break, so its final piece is measured too.
        if (breaks.empty() || breaks.back() != paragraph.size())
            breaks.push_back(paragraph.size());
        qsizetype start = 0;
        qsizetype fits = -1; // the last break that still fits
        // i only advances when the piece up to breaks[i] fits; otherwise the line is emitted up to
        // the last fitting break and the same break is tried again from there.
        for (std::size_t i = 0; i < breaks.size();) {
            const QString line = chopTrailingSpaces(paragraph.mid(start, breaks[i] - start));
            if (displayWidth(line) <= width) {
                fits = breaks[i++];
                continue;
            }
            if (fits > start) {
                lines << chopTrailingSpaces(paragraph.mid(start, fits - start));
                start = fits;
                continue;
            }
            // One word wider than the line: it stands alone, whole.
            lines << line;
            // Example: width 5 and "abcdefgh ij": nothing fits before the first break, so
            // "abcdefgh" stands on its own line and start moves past it.
            start = fits = breaks[i++];
        }
        // An empty paragraph still gives one empty line, so blank lines in the text survive.
        if (start < paragraph.size() || paragraph.isEmpty())
            lines << chopTrailingSpaces(paragraph.mid(start));
    }
    return lines;
}

QString formatHelp(const HelpPage &page, int width)
{
    QStringList lines;
    lines << text("用法：", "Usage: ") + page.usage;
    if (!page.description.isEmpty())
        lines << wrapText(page.description, width);
    std::vector<std::pair<QString, QString>> options;
    for (const QCommandLineOption &option : page.options)
        if (!(option.flags() & QCommandLineOption::HiddenFromHelp))
            options.emplace_back(optionNames(option), option.description());
    if (!options.empty()) {
        lines << QString() << text("选项：", "Options:");
        addList(lines, options, width);
    }
    if (!page.arguments.empty()) {
        std::vector<std::pair<QString, QString>> arguments;
        for (const HelpArgument &argument : page.arguments)
            arguments.emplace_back(argument.name, argument.description);
        lines << QString() << text("参数：", "Arguments:");
        addList(lines, arguments, width);
    }
    if (!page.epilogue.isEmpty())
        lines << QString() << wrapText(page.epilogue, width);
    // The page ends with a newline, ready to print as it is.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString commandLineErrorText(const std::function<void(QCommandLineParser &)> &addOptions, const QStringList &arguments)
{
    // The temporary application is only made when none exists, and is destroyed on return.
    std::unique_ptr<QCoreApplication> application;
    QTranslator translator;
    bool installed = false;
    if (isChineseLocale()) {
        // QCoreApplication keeps argc by reference.
        static int argc = 1;
        static char name[] = "tilvane";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        // Loads Qt's own qtbase translation from Qt's translation directory so the parser's
        // messages come out in Chinese; if it cannot be loaded they stay in English.
        if (translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            installed = QCoreApplication::installTranslator(&translator);
    }
    QCommandLineParser parser;
    addOptions(parser);
    // parse, unlike process, returns on an error rather than exiting, leaving errorText to read.
    parser.parse(arguments);
    const QString message = parser.errorText();
    // The translator lives on this stack, so it must leave the application before it is destroyed.
    if (installed)
        QCoreApplication::removeTranslator(&translator);
    return message;
}

} // namespace tilvane
