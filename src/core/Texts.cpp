/*
 * Picks the command line's language from the system locale, once, and supplies the texts that
 * depend on it: one of two UTF-8 strings, errno reasons from its own Chinese table or in the C
 * locale's words, and the format of the line printed on standard error.
 */
#include "core/Texts.h"

#include <QLocale>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace tilvane {

bool isChineseLocale()
{
    // The locale is read on the first call only. A locale changed later in the run does not switch
    // the language.
    static const bool chinese = QLocale::system().language() == QLocale::Chinese;
    return chinese;
}

QString text(const char *chinese, const char *english) { return QString::fromUtf8(isChineseLocale() ? chinese : english); }

QString systemErrorText(int error, bool chinese)
{
    if (chinese) {
        static constexpr struct {
            int error;
            const char *text;
        } kReasons[] = {
            {EACCES, "权限不够"},          {EPERM, "不允许的操作"},        {ENOENT, "没有那个文件或目录"},
            {ENOSPC, "设备上没有空间"},    {EDQUOT, "超出磁盘配额"},       {EROFS, "只读文件系统"},
            {EEXIST, "文件已存在"},        {EISDIR, "是一个文件夹"},       {ENOTDIR, "路径中有不是文件夹的部分"},
            {ENAMETOOLONG, "文件名过长"},  {EIO, "输入/输出错误"},         {EMFILE, "打开的文件过多"},
            {ENFILE, "系统中打开的文件过多"}, {EFBIG, "文件过大"},          {ELOOP, "符号链接的层数过多"},
            {EBUSY, "设备或资源忙"},       {ETXTBSY, "文件正在使用"},      {EXDEV, "不能跨文件系统"},
            {ENOMEM, "内存不足"},          {EINVAL, "无效的参数"},         {EAGAIN, "资源暂时不可用"},
            {EINTR, "操作被中断"},         {ENXIO, "没有那个设备或地址"},  {ENODEV, "没有那个设备"},
        };
        // An errno missing from the table falls back to a generic sentence that carries the
        // number.
        for (const auto &reason : kReasons)
            if (reason.error == error)
                return QString::fromUtf8(reason.text);
        return QStringLiteral("系统错误（错误码 %1）").arg(error);
    }
    // The C locale's words whatever LC_MESSAGES says: strerror_l is
    // thread-safe, and the batch's writers report from their own threads.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return QString::fromLocal8Bit(c ? strerror_l(error, c) : "unknown error");
}

void printError(const QString &message)
{
    // Converted with toLocal8Bit so the bytes match the encoding of the terminal's locale.
    std::fprintf(stderr, "tilvane: %s\n", message.toLocal8Bit().constData());
}

} // namespace tilvane
