/*
 * Turns a ProjectProblem into the one sentence the user sees, in Chinese or in English. describe
 * frames it with the action and the file's native path, and reason picks the clause for the fault,
 * filling in subject, value, errorNumber or libraryDetail as that fault uses them. Errno values go
 * through systemReason, so the system's words match the sentence's language rather than the
 * process locale. The library's detail is added to English sentences only, because it is always
 * English.
 */
#include "document/ProjectProblem.h"

#include <QDir>
#include <cerrno>
#include <cstring>

namespace tilvane::document {
namespace {

// The system's reason in the message's language: the C library's words
// follow the locale, which is not the window's language.
QString systemReason(int error, bool chinese)
{
    // Only the errno values a project file is likely to meet have Chinese words. Any other number
    // is shown bare, e.g. an unlisted error 123 becomes 系统错误 123.
    if (chinese) {
        switch (error) {
        case ENOENT:
            return QStringLiteral("文件或文件夹不存在");
        case EACCES:
        case EPERM:
            return QStringLiteral("没有权限");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("磁盘空间不足");
        case EROFS:
            return QStringLiteral("文件系统是只读的");
        case EISDIR:
            return QStringLiteral("那是一个文件夹");
        case ENOTDIR:
            return QStringLiteral("路径中有一项不是文件夹");
        case ENAMETOOLONG:
            return QStringLiteral("文件名太长");
        case EIO:
            return QStringLiteral("输入输出错误");
        default:
            return QStringLiteral("系统错误 %1").arg(error);
        }
    }
    // strerrordesc_np is the glibc call that gives the English description without consulting the
    // locale. It returns null for a number it does not know, and that case falls back to the bare
    // number.
    const char *words = ::strerrordesc_np(error);
    return words ? QString::fromLatin1(words) : QStringLiteral("system error %1").arg(error);
}

// Appends the detail in parentheses only when there is any, e.g. detail X gives "its ZIP structure
// is damaged (X)".
QString withDetail(const QString &sentence, const QString &detail)
{
    return detail.isEmpty() ? sentence : QStringLiteral("%1 (%2)").arg(sentence, detail);
}

// Gives the clause after the colon, without the file's name. The Chinese branches leave
// libraryDetail out, since those words are English only.
QString reason(const ProjectProblem &p, bool chinese)
{
    using Fault = ProjectProblem::Fault;
    // Converts a Chinese literal, whose bytes are UTF-8, to a QString.
    const auto zh = [](const char *text) { return QString::fromUtf8(text); };
    switch (p.fault) {
    case Fault::None:
        return {};
    case Fault::NoFile:
        return chinese ? zh("文件不存在") : QStringLiteral("the file does not exist");
    case Fault::NotAFile:
        return chinese ? zh("它不是一个普通文件") : QStringLiteral("it is not a regular file");
    case Fault::CannotRead:
        // Both languages pass errorNumber through systemReason with the matching flag, so a
        // Chinese sentence never carries the locale's words.
        return chinese ? zh("无法读取（%1）").arg(systemReason(p.errorNumber, true))
                       : QStringLiteral("it cannot be read (%1)").arg(systemReason(p.errorNumber, false));
    case Fault::NoZipLibrary:
        // The Chinese sentence names the package but drops the loader's detail, which is in
        // English.
        return chinese ? zh("缺少读写项目文件所需的 ZIP 支持库 libzip（软件包 libzip4）")
                       : withDetail(QStringLiteral("the ZIP library libzip (package libzip4) could not be loaded"),
                                    p.libraryDetail);
    case Fault::NotAZip:
        return chinese ? zh("它不是 Tilvane 项目文件（不是 ZIP 格式）")
                       : QStringLiteral("it is not a Tilvane project (not a ZIP file)");
    case Fault::DamagedZip:
        return chinese ? zh("文件的 ZIP 结构已损坏")
                       : withDetail(QStringLiteral("its ZIP structure is damaged"), p.libraryDetail);
    case Fault::TooManyEntries:
        return chinese ? zh("ZIP 中的条目数或目录大小远超项目文件应有的，它不是 Tilvane 项目文件")
                       : QStringLiteral("it holds far more ZIP entries than a project has, so it is not a Tilvane project");
    case Fault::UnsupportedZip:
        return chinese ? zh("它使用了项目文件从不使用的 ZIP64 格式")
                       : QStringLiteral("it uses ZIP64, which project files never do");
    case Fault::NotAProject:
        return chinese ? zh("它不是 Tilvane 项目文件（缺少内容为 application/x-tilvane 的 mimetype 条目）")
                       : QStringLiteral("it is not a Tilvane project (no mimetype entry holding application/x-tilvane)");
    case Fault::MissingEntry:
        // subject is the entry's name as stored, e.g. composition.json gives "the entry
        // composition.json is missing".
        return chinese ? zh("缺少“%1”条目").arg(p.subject) : QStringLiteral("the entry %1 is missing").arg(p.subject);
    case Fault::EntryTooLarge:
        return chinese ? zh("“%1”条目声明的大小超过上限 %2").arg(p.subject, p.value)
                       : QStringLiteral("the entry %1 declares more than the limit of %2").arg(p.subject, p.value);
    case Fault::PictureTooLarge:
        return chinese ? zh("背景图片超过 256 MB 的上限") : QStringLiteral("the picture is larger than the limit of 256 MB");
    case Fault::DamagedEntry:
        return chinese ? zh("“%1”条目已损坏").arg(p.subject)
                       : withDetail(QStringLiteral("the entry %1 is damaged").arg(p.subject), p.libraryDetail);
    case Fault::UnreadableEntry:
        return chinese ? zh("“%1”条目经过加密或使用了本程序不读的压缩方式").arg(p.subject)
                       : QStringLiteral("the entry %1 is encrypted or compressed in a way this program does not read")
                             .arg(p.subject);
    case Fault::BadJson:
        // value carries the byte offset as text, and only the English sentence adds the parser's
        // words: detail X and value 17 give "(X at byte 17)".
        return chinese ? zh("composition.json 不是有效的 JSON（第 %1 个字节处）").arg(p.value)
                       : QStringLiteral("composition.json is not valid JSON (%1 at byte %2)").arg(p.libraryDetail, p.value);
    case Fault::NewerFormat:
        // The file's format number comes from value. The 1 in the sentence is written out and
        // equals kProjectFormat.
        return chinese ? zh("它的格式版本是 %1，比本程序能读的版本 1 新；请用新版的 Tilvane 打开").arg(p.value)
                       : QStringLiteral("it is in format %1, newer than the format 1 this program reads; "
                                        "a newer Tilvane opens it")
                             .arg(p.value);
    case Fault::MissingValue:
        return chinese ? zh("composition.json 缺少“%1”").arg(p.subject)
                       : QStringLiteral("composition.json lacks %1").arg(p.subject);
    case Fault::BadValue:
        return chinese ? zh("composition.json 中“%1”的值 %2 无效或超出范围").arg(p.subject, p.value)
                       : QStringLiteral("in composition.json, %1 holds %2, which is of the wrong kind or out of range")
                             .arg(p.subject, p.value);
    case Fault::TextCount:
        // The arguments go in value, subject order: a file with 3 texts for an avatar of 2 reads
        // "composition.json holds 3 texts where an avatar has 2".
        return chinese ? zh("composition.json 中有 %1 段文字，而头像有 %2 段").arg(p.value, p.subject)
                       : QStringLiteral("composition.json holds %1 texts where an avatar has %2").arg(p.value, p.subject);
    case Fault::NotAPicture:
        // An empty subject, as when saving, means there is no entry to name.
        if (p.subject.isEmpty())
            return chinese ? zh("背景图片不是本程序能读的图片") : QStringLiteral("the picture is not one this program reads");
        return chinese ? zh("“%1”条目不是本程序能读的图片").arg(p.subject)
                       : QStringLiteral("the entry %1 is not a picture this program reads").arg(p.subject);
    case Fault::NoFolder:
        return chinese ? zh("文件夹不存在") : QStringLiteral("the folder does not exist");
    case Fault::IsFolder:
        return chinese ? zh("同名的文件夹已经存在") : QStringLiteral("a folder of that name is in the way");
    case Fault::CannotWrite:
        return chinese ? zh("无法写入（%1）").arg(systemReason(p.errorNumber, true))
                       : QStringLiteral("it cannot be written (%1)").arg(systemReason(p.errorNumber, false));
    case Fault::CannotKeep:
        // An empty subject means the field that cannot be kept is not known.
        if (p.subject.isEmpty())
            return chinese ? zh("头像中有项目文件无法原样保存的值")
                           : QStringLiteral("the avatar holds a value a project cannot keep as it is");
        return chinese ? zh("头像中“%1”的值项目文件无法原样保存").arg(p.subject)
                       : QStringLiteral("the avatar's %1 holds a value a project cannot keep as it is").arg(p.subject);
    case Fault::CannotMake:
        return chinese ? zh("无法生成项目文件的内容")
                       : withDetail(QStringLiteral("its contents could not be made"), p.libraryDetail);
    }
    // Reached only for a Fault value outside the enumerators, since every case above returns.
    return {};
}

} // namespace

QString describe(const ProjectProblem &problem, bool chinese)
{
    // A problem whose fault is None gives an empty string.
    if (problem.ok())
        return {};
    const QString path = QDir::toNativeSeparators(problem.path);
    // The action alone decides between the opening and the saving wording. The path is shown with
    // the platform's separators.
    const bool open = problem.action == ProjectProblem::Action::Open;
    if (chinese)
        return QString::fromUtf8(open ? "无法打开项目 %1：%2" : "无法保存项目 %1：%2").arg(path, reason(problem, true));
    return QString::fromLatin1(open ? "cannot open the project %1: %2" : "cannot save the project %1: %2")
        .arg(path, reason(problem, false));
}

} // namespace tilvane::document
