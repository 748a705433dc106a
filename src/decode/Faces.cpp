// Loading the face-finding module and searching with it. The module's C
// table (FacesAbi.h) is all this side knows of it; OpenCV never enters the
// program's own address space until a face is asked for.

#include "decode/Faces.h"

#include "FacesAbi.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <dlfcn.h>
#include <algorithm>
#include <mutex>

namespace tilvane::decode {

namespace {

constexpr const char *kModuleFile = "tilvane_faces.so";
#ifndef TILVANE_FACES_FROM_BIN
#define TILVANE_FACES_FROM_BIN "../lib/tilvane"
#endif
constexpr const char *kCascadeFolder = "/usr/share/opencv4/haarcascades";
constexpr std::size_t kReasonSize = 512;

QString packages() { return QString::fromUtf8(kFacePackages); }

// The grey copy the module searches: transparent parts over white, as
// the square shows them over a light background; no larger than the search
// side.
QImage searchGrey(const QImage &picture)
{
    QImage image = picture;
    if (std::max(image.width(), image.height()) > kFaceSearchSide)
        image = image.scaled(kFaceSearchSide, kFaceSearchSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

FaceFinderPlaces defaultFaceFinderPlaces()
{
    FaceFinderPlaces places;
    const QByteArray given = qgetenv("TILVANE_FACES_MODULE");
    if (!given.isEmpty())
        places.modules << QString::fromLocal8Bit(given);
    const QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    places.modules << program + QLatin1Char('/') + QLatin1String(kModuleFile)
                   << program + QStringLiteral("/" TILVANE_FACES_FROM_BIN "/") + QLatin1String(kModuleFile);
    places.cascades = QLatin1String(kCascadeFolder);
    return places;
}

struct FaceFinder::State {
    FaceFinderPlaces places;
    std::mutex mutex;
    bool opened = false; // tried, whatever came of it
    QString whyNot;      // set once for good when the module cannot be used
    const tilvane_faces_api *api = nullptr;
    std::vector<tilvane_faces_detector *> idle;

    // Under mutex.
    void open()
    {
        opened = true;
        QString module;
        for (const QString &candidate : places.modules)
            if (QFileInfo(candidate).isFile()) {
                module = QFileInfo(candidate).canonicalFilePath();
                break;
            }
        if (module.isEmpty()) {
            whyNot = QStringLiteral("找不到人脸识别模块 %1。对准人脸需要它和软件包 %2。")
                         .arg(QLatin1String(kModuleFile), packages());
            return;
        }
        void *library = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *error = dlerror();
            whyNot = QStringLiteral("人脸识别模块无法载入（%1）。对准人脸需要软件包 %2。")
                         .arg(QString::fromLocal8Bit(error ? error : "dlopen"), packages());
            return;
        }
        // The library stays open for the life of the process: OpenCV's
        // thread pool does not survive being unloaded.
        auto entry = reinterpret_cast<tilvane_faces_entry_function>(dlsym(library, TILVANE_FACES_ENTRY));
        const tilvane_faces_api *table = entry ? entry(TILVANE_FACES_ABI_VERSION) : nullptr;
        if (!table || table->abi_version != TILVANE_FACES_ABI_VERSION || !table->create || !table->destroy
            || !table->find) {
            whyNot = QStringLiteral("%1 不是这个版本的程序的人脸识别模块。").arg(module);
            return;
        }
        for (const char *cascade : {TILVANE_FACES_FRONTAL_CASCADE, TILVANE_FACES_PROFILE_CASCADE}) {
            const QString path = places.cascades + QLatin1Char('/') + QLatin1String(cascade);
            if (!QFileInfo(path).isFile()) {
                whyNot = QStringLiteral("找不到人脸模型 %1。对准人脸需要软件包 opencv-data。").arg(path);
                return;
            }
        }
        api = table;
    }

    bool usable(QString *reason)
    {
        std::lock_guard lock(mutex);
        if (!opened)
            open();
        if (reason)
            *reason = whyNot;
        return api && whyNot.isEmpty();
    }

    // A detector no other thread is using, made when none is idle; null
    // (and the finder unusable from then on) when the cascades cannot be read.
    tilvane_faces_detector *take(QString *reason)
    {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                tilvane_faces_detector *detector = idle.back();
                idle.pop_back();
                return detector;
            }
        }
        char why[kReasonSize] = {};
        const QByteArray folder = QFile::encodeName(places.cascades);
        tilvane_faces_detector *detector = api->create(folder.constData(), why, sizeof why);
        if (!detector) {
            std::lock_guard lock(mutex);
            whyNot = QStringLiteral("人脸模型无法读取（%1）。对准人脸需要软件包 opencv-data。").arg(QString::fromUtf8(why));
            qWarning("Face finding is not available: %s", qPrintable(whyNot));
            if (reason)
                *reason = whyNot;
        }
        return detector;
    }

    void giveBack(tilvane_faces_detector *detector)
    {
        std::lock_guard lock(mutex);
        idle.push_back(detector);
    }
};

FaceFinder::FaceFinder(FaceFinderPlaces places) : state_(std::make_unique<State>())
{
    state_->places = std::move(places);
}

FaceFinder::~FaceFinder()
{
    for (tilvane_faces_detector *detector : state_->idle)
        state_->api->destroy(detector);
}

bool FaceFinder::available(QString *whyNot) { return state_->usable(whyNot); }

bool FaceFinder::warmUp(QString *whyNot)
{
    if (!state_->usable(whyNot))
        return false;
    tilvane_faces_detector *detector = state_->take(whyNot);
    if (!detector)
        return false;
    state_->giveBack(detector);
    return true;
}

std::vector<QRectF> FaceFinder::find(const QImage &picture, QString *whyNot)
{
    if (whyNot)
        whyNot->clear();
    if (!state_->usable(whyNot))
        return {};
    if (picture.isNull())
        return {};
    const QImage grey = searchGrey(picture);
    if (grey.isNull()) {
        if (whyNot)
            *whyNot = QStringLiteral("没有足够的内存查找人脸。");
        return {};
    }
    tilvane_faces_detector *detector = state_->take(whyNot);
    if (!detector)
        return {};
    std::vector<tilvane_faces_box> boxes(kMaxFaces);
    char why[kReasonSize] = {};
    const int found = state_->api->find(detector, grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(),
                                        boxes.data(), int(boxes.size()), why, sizeof why);
    state_->giveBack(detector);
    if (found < 0) {
        if (whyNot)
            *whyNot = QStringLiteral("查找人脸失败（%1）。").arg(QString::fromUtf8(why));
        return {};
    }
    const double kx = double(picture.width()) / grey.width();
    const double ky = double(picture.height()) / grey.height();
    std::vector<QRectF> faces;
    for (int i = 0; i < std::min(found, int(boxes.size())); ++i)
        faces.emplace_back(boxes[i].x * kx, boxes[i].y * ky, boxes[i].width * kx, boxes[i].height * ky);
    return faces;
}

FaceFinder &defaultFaceFinder()
{
    // Never destroyed: at exit OpenCV's own statics, made after this one,
    // go first, and its detectors cannot be freed after them.
    static FaceFinder *finder = new FaceFinder(defaultFaceFinderPlaces());
    return *finder;
}

bool faceFindingAvailable(QString *whyNot) { return defaultFaceFinder().available(whyNot); }

std::vector<QRectF> findFaces(const QImage &picture, QString *whyNot)
{
    return defaultFaceFinder().find(picture, whyNot);
}

} // namespace tilvane::decode
