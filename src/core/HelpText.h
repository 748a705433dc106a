#pragma once
// The command line's help pages and Qt's own messages about a command line,
// in the user's language. The pages are laid out here: Qt's layout breaks
// words in the middle ("na/me") and keeps its headings in English.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace tilvane {

struct HelpArgument {
    QString name;
    QString description;
};

struct HelpPage {
    QString usage;       // what follows "Usage: "
    QString description; // a paragraph under the usage line
    std::vector<QCommandLineOption> options;
    std::vector<HelpArgument> arguments;
    QString epilogue;    // paragraphs after the lists, one per line
};

// The page at width columns (a wide character takes two), each line broken
// only where the Unicode line-breaking rules allow: between words, and
// between Chinese characters but not before their closing punctuation.
QString formatHelp(const HelpPage &page, int width = 80);
// One paragraph's lines, none wider than width unless a single word is.
QStringList wrapText(const QString &text, int width);
// Columns a terminal gives the text: two for East Asian wide characters.
int displayWidth(const QString &text);

// Qt's own words for a command line it could not read ("Unknown option
// 'x'.", "Missing value after '--size'."), in the user's language: with a
// Chinese locale the arguments are read once more with Qt's translation
// loaded, under a QCoreApplication made for it when there is none (the
// caller is about to end; the real application comes later, if at all).
QString commandLineErrorText(const std::function<void(QCommandLineParser &)> &addOptions, const QStringList &arguments);

} // namespace tilvane
