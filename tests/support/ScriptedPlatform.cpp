/*
 * Answers the platform's dialogs from queues that a test fills in advance, and records what those
 * dialogs were asked, so a test can script the user's choices and then check what the program
 * requested. An empty queue answers as a cancel (std::nullopt). Otherwise the front answer is
 * taken and removed, so answers are used in call order. chooseFileToOpen and openFileName both
 * draw from fileAnswers, and chooseFileToSave and saveFileName both draw from saveAnswers, so
 * answers are queued in the order those dialogs open, whichever kind each one is.
 */
#include "ScriptedPlatform.h"

#include "core/FontRecord.h"
#include "platform/QtPlatform.h"

namespace tilvane {

void ScriptedPlatform::messageBox(QWidget *owner, const QString &caption, const QString &text, MessageIcon icon)
{
    // Only whether an owner was passed is kept, not the widget pointer itself.
    messages.push_back({caption, text, icon, owner != nullptr});
    // A real box is modal: whatever the test checks here, it checks while the box is up.
    if (whileMessageShown)
        whileMessageShown();
}

bool ScriptedPlatform::openUrl(const QUrl &url)
{
    openedUrls.push_back(url);
    return openUrlSucceeds;
}

std::optional<QString> ScriptedPlatform::chooseFileToOpen(QWidget *, const FileDialogRequest &request)
{
    fileDialogs.push_back(request);
    if (fileAnswers.empty())
        return std::nullopt;
    // The answer is copied out before pop_front destroys the front element.
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedPlatform::chooseFileToSave(QWidget *, const FileDialogRequest &request)
{
    fileDialogs.push_back(request);
    if (saveAnswers.empty())
        return std::nullopt;
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedPlatform::openFileName(QWidget *, const QString &preselected)
{
    // Unlike the titled dialogs, this one is recorded in filePreselections, not fileDialogs.
    filePreselections.append(preselected);
    if (fileAnswers.empty())
        return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<FontDialogChoice> ScriptedPlatform::chooseFont(QWidget *, const FontDialogRequest &initial)
{
    fontRequests.push_back(initial);
    if (fontAnswers.empty())
        return std::nullopt;
    auto answer = fontAnswers.front();
    fontAnswers.pop_front();
    return answer;
}

std::optional<std::uint32_t> ScriptedPlatform::chooseColour(QWidget *, std::optional<std::uint32_t> initial)
{
    colourPresets.push_back(initial);
    if (colourAnswers.empty())
        return std::nullopt;
    auto answer = colourAnswers.front();
    colourAnswers.pop_front();
    return answer;
}

QByteArray ScriptedPlatform::defaultGuiFontRecord()
{
    // A record set by the test wins; otherwise the serialised default description is returned.
    if (!defaultGuiFont.isEmpty())
        return defaultGuiFont;
    return defaultGuiFontDescription().serialise();
}

QByteArray ScriptedPlatform::readWholeFile(const QString &path)
{
    readPaths.push_back(path);
    // Reads with QtPlatform's byte limit, so size limits behave as they do with the Qt platform.
    return readWholeFileResponsively(path, QtPlatform::kMaxFileBytes);
}

std::optional<QString> ScriptedPlatform::saveFileName(QWidget *, const QString &suggested, const QString &filter)
{
    saveRequests.emplace_back(suggested, filter);
    if (saveAnswers.empty())
        return std::nullopt;
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

std::optional<ExportSettings> ScriptedPlatform::chooseExport(QWidget *, const ExportSettings &initial, bool animated)
{
    exportRequests.push_back(initial);
    // The two vectors grow together, one entry per call, so index i in each describes the same
    // request.
    exportOffersAnimation.push_back(animated);
    if (exportAnswers.empty())
        return std::nullopt;
    auto answer = exportAnswers.front();
    exportAnswers.pop_front();
    return answer;
}

// Takes ownership and deletes the data handed over before. clipboardData still returns the
// separate clipboard member, so setting data here does not change what is read.
void ScriptedPlatform::setClipboardData(QMimeData *data) { clipboardSet.reset(data); }

} // namespace tilvane
