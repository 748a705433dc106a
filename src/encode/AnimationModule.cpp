/*
 * Finds and loads the animation module. A list of folders is built from the executable's own
 * folder, or replaced by TILVANE_MODULE_DIR. open walks that list to the first folder holding the
 * file, loads it with dlopen and checks the table its entry function returns. animationModuleFrom
 * keeps each result under a mutex, keyed by the list, so a module is loaded at most once per list
 * and a failure is remembered as well.
 */
#include "encode/AnimationModule.h"
#include "encode/AnimatedEncoder.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <map>
#include <mutex>

#ifndef TILVANE_MODULES_FROM_BIN
// This path is resolved against the program's folder. When it equals ../lib/tilvane,
// removeDuplicates drops the second copy.
#define TILVANE_MODULES_FROM_BIN "../lib/tilvane"
#endif
#ifndef TILVANE_MULTIARCH
// When empty, no multiarch folder is added.
#define TILVANE_MULTIARCH ""
#endif

namespace tilvane {

namespace {
const char *const kModuleFile = "tilvane_animation.so";

QString programFolder()
{
    // The executable's own folder, whether or not a QCoreApplication exists.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}
} // namespace

QStringList animationModuleFolders()
{
    const QByteArray override = qgetenv("TILVANE_MODULE_DIR");
    // An empty value counts as unset.
    if (!override.isEmpty())
        return {QString::fromLocal8Bit(override)};
    return animationModuleFolders(programFolder());
}

QStringList animationModuleFolders(const QString &programFolder)
{
    const QDir bin(programFolder);
    // The program's own folder comes first, so a module in the build folder wins over an installed
    // one.
    QStringList folders{bin.absolutePath(), QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(TILVANE_MODULES_FROM_BIN))),
                        QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/tilvane")))};
    if (const QString multiarch = QStringLiteral(TILVANE_MULTIARCH); !multiarch.isEmpty())
        folders << QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/%1/tilvane").arg(multiarch)));
    // Keeps the first occurrence of each path, so the search order is unchanged.
    folders.removeDuplicates();
    return folders;
}

namespace detail {

namespace {

AnimationModule open(const QStringList &folders)
{
    AnimationModule module;
    for (const QString &folder : folders) {
        const QString file = QDir(folder).absoluteFilePath(QString::fromLatin1(kModuleFile));
        if (!QFileInfo(file).isFile())
            continue;
        module.path = file;
        // RTLD_LOCAL: FFmpeg's symbols stay the module's own.
        void *handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        // A file that exists but fails to load ends the search, and later folders are not tried.
        if (!handle) {
            const char *why = dlerror();
            module.problem = QString::fromLocal8Bit(why ? why : "dlopen failed");
            return module;
        }
        const auto entry = reinterpret_cast<tilvane_animation_entry_fn>(dlsym(handle, TILVANE_ANIMATION_ENTRY));
        const tilvane_animation_api *api = entry ? entry() : nullptr;
        // Refuses a missing entry, another abi, or a table shorter than the loader's struct,
        // because the loader would read members past its end.
        if (!api || api->abi != TILVANE_ANIMATION_ABI || api->size < sizeof(tilvane_animation_api)) {
            module.problem = QStringLiteral("%1 is from another version of Tilvane").arg(file);
            dlclose(handle);
            return module;
        }
        module.api = api; // kept open for the life of the process
        return module;
    }
    module.problem = QStringLiteral("%1 not found in %2").arg(QString::fromLatin1(kModuleFile), folders.join(QStringLiteral(", ")));
    return module;
}

} // namespace

AnimationModule animationModuleFrom(const QStringList &folders)
{
    static std::mutex mutex;
    static std::map<QString, AnimationModule> opened;
    const std::lock_guard<std::mutex> lock(mutex);
    // The key depends on order, so the same folders in another order are opened separately.
    const QString key = folders.join(QChar(u'\n'));
    auto found = opened.find(key);
    // open runs under the lock, so concurrent first callers load only once. A failure is cached
    // too, so a module added later is not seen by this process.
    if (found == opened.end())
        found = opened.emplace(key, open(folders)).first;
    return found->second;
}

} // namespace detail
} // namespace tilvane
