/*
 * Decides whether a composition is framed on a face and does the framing, for one render or for a
 * batch row. The rule comes from --frame or a row's frame cell, and face together with any other
 * framing option is refused. frameOnLargestFace finds faces in a search image made from the
 * picture and rewrites composition.framing in place. frameBatchRow runs that same call on a thread
 * of its own, on a copy of the composition, and hands back the framing with either a note or a
 * failure. When faces cannot be looked for, the result is a UsageError carrying a message in the
 * user's language.
 */
#include "cli/FaceFrame.h"

#include "cli/RenderOptions.h"
#include "core/Binary.h"
#include "core/Texts.h"
#include "decode/Faces.h"

#include <QFileInfo>

namespace tilvane::cli {
namespace {

// The module's reasons are Chinese, for the window; an English message
// names the same packages in English words.
QString unavailableMessage(const QString &why)
{
    // In a Chinese locale the finder's own reason is shown; otherwise the reason is dropped and a
    // fixed English sentence naming the packages takes its place.
    return isChineseLocale() ? QStringLiteral("无法对准人脸：%1").arg(why)
                             : QStringLiteral("cannot frame on faces: face finding needs the packages "
                                              "libopencv-objdetect406 and opencv-data");
}

} // namespace

QCommandLineOption frameOption()
{
    return QCommandLineOption(QStringLiteral("frame"),
                              text("face：对准图片里最大的人脸（不能与 --fit、--fill、--zoom、--centre 同用；"
                                   "没有人脸就填满居中）；none：不按人脸（默认）。批量文件的 frame 列逐行指定。",
                                   "face frames the picture on its largest face (not with --fit, --fill, --zoom or "
                                   "--centre; a picture with no face is filled, centred); none, the default, leaves "
                                   "the framing to the other options. A batch's column frame says it per row."),
                              QStringLiteral("face|none"));
}

FrameRule frameRuleFrom(const QString &value, const QString &where)
{
    // Trimmed and lowercased, so " Face " matches face; the error message still quotes the value
    // exactly as it was given.
    const QString rule = value.trimmed().toLower();
    if (rule == QLatin1String("face"))
        return FrameRule::Face;
    if (rule == QLatin1String("none"))
        return FrameRule::None;
    throw UsageError{text("%1 只能是 face 或 none，而不是“%2”", "%1 takes face or none, not \"%2\"").arg(where, value)};
}

FrameRule frameRuleFrom(const QCommandLineParser &parser, const RenderOptions &options)
{
    // An absent option means None, and its value is never read.
    if (!parser.isSet(options.frame))
        return FrameRule::None;
    const FrameRule rule = frameRuleFrom(parser.value(options.frame), QStringLiteral("--frame"));
    // The clash check runs only for face, so --frame none together with --fit passes.
    if (rule == FrameRule::Face)
        for (const QCommandLineOption *framing : {&options.fit, &options.fill, &options.zoom, &options.centre})
            if (parser.isSet(*framing))
                throw UsageError{text("--frame face 不能与 --%1 同时使用", "--frame face and --%1 cannot go together")
                                     .arg(framing->names().first())};
    return rule;
}

void requireFaceFinding()
{
    QString why;
    // warmUp reports its reason through why, and that reason goes straight into the message.
    if (!decode::defaultFaceFinder().warmUp(&why))
        throw UsageError{unavailableMessage(why)};
}

FaceOutcome frameOnLargestFace(render::Composition &composition)
{
    // With no picture bytes nothing is decoded, and the framing stays as it was.
    if (composition.pictureBytes.isEmpty())
        return FaceOutcome::NoPicture;
    QSize picture;
    // The search image is built from the current framing, and the picture's own size is returned
    // through picture; both are needed to carry a face found in the search image back onto the
    // picture.
    const QImage search = decode::faceSearchImage(bytesOf(composition.pictureBytes), composition.framing, &picture);
    if (search.isNull())
        return FaceOutcome::NoPicture;
    QString why;
    const std::vector<QRectF> faces = decode::findFaces(search, &why);
    // A non-empty why means the search could not run at all, which differs from running and
    // finding no face.
    if (!why.isEmpty())
        throw UsageError{unavailableMessage(why)};
    // A face is turned into fractions of the search image's size, then applied to the picture's
    // size; with no face an empty QRectF is passed instead. The first face findFaces returns is
    // the one framed on.
    composition.framing = decode::framingOnFace(picture, composition.framing,
                                                faces.empty() ? QRectF() : decode::faceFractions(faces.front(), search.size()));
    return faces.empty() ? FaceOutcome::NoFace : FaceOutcome::Framed;
}

QString noFaceNote(const QString &pictureShown)
{
    return text("%1 里未找到人脸：图片填满居中", "no face found in %1: the picture is filled, centred").arg(pictureShown);
}

std::future<RowFraming> frameBatchRow(const render::Composition &composition, FrameRule batchRule,
                                      const std::optional<QString> &cell, const QString &pictureShown)
{
    // A non-blank cell overrides the batch's rule. A bad cell throws here on the caller's thread,
    // before any thread starts.
    const FrameRule rule = cell && !cell->trimmed().isEmpty() ? frameRuleFrom(*cell, QStringLiteral("frame")) : batchRule;
    // A default-constructed future is invalid, so the caller must check valid() before calling
    // get().
    if (rule != FrameRule::Face)
        return {};
    // The thread holds its own copy; the picture's bytes are shared.
    return std::async(std::launch::async, [framed = composition, pictureShown]() mutable {
        RowFraming row;
        // UsageError is caught inside the thread so that it becomes the row's failure instead of
        // being rethrown from get().
        try {
            if (frameOnLargestFace(framed) == FaceOutcome::NoFace)
                row.note = noFaceNote(pictureShown.isEmpty() ? QFileInfo(framed.pictureName).fileName() : pictureShown);
        } catch (const UsageError &error) {
            row.failure = error.message;
        }
        // On failure or NoPicture this is still the template's framing, because the throw comes
        // before framing is assigned.
        row.framing = framed.framing;
        return row;
    });
}

} // namespace tilvane::cli
