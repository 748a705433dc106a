#include "handlers/FaceActions.h"

#include "app/MainWindow.h"
#include "controls/PictureBox.h"
#include "core/Binary.h"
#include "core/ControlNames.h"
#include "decode/Faces.h"
#include "platform/Platform.h"

#include <QAction>
#include <QFutureWatcher>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QShortcut>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <vector>

namespace tilvane {
namespace {

const char *const kStepName = "对准人脸";
const char *const kNoFace = "未找到人脸";
const char *const kSettingsKey = "faces/frameNewPictures";

QKeySequence faceKeys() { return QKeySequence(Qt::CTRL | Qt::Key_F); }

QSettings settings() { return QSettings(QStringLiteral("Tilvane"), QStringLiteral("Tilvane")); }

// What a search found: the faces, largest first, as fractions of the picture
// as the square shows it; the picture's size for the framing arithmetic; or
// why no search could be made.
struct Found {
    std::vector<QRectF> faces;
    QSize picture;
    QString whyNot;
};

// The window's face framing: what a search in progress was asked for, and
// the faces of the last framing, for the next press to go round them.
class FaceFramer : public QObject {
    Q_OBJECT
public:
    explicit FaceFramer(MainWindow &window) : QObject(&window), window_(window)
    {
        setObjectName(QStringLiteral("faceFramer"));
        document::Document &document = window.document();
        connect(&document, &document::Document::changed, this, [this](const document::Change &change) {
            ++changes_;
            if (change.field == document::Field::Picture || change.field == document::Field::Framing)
                ++framingChanges_;
        });
        // A picture that came by a load (a file, a drop, the clipboard), not
        // one put back by an undo or a project, which keep their framing.
        connect(&document, &document::Document::edited, this, [this](const document::Edit &edit) {
            if (edit.command != document::Command::SetPicture)
                return;
            // The module is opened while the person looks at the picture, so
            // the first Ctrl+F does not wait for it.
            checkAvailability();
            if (framesNewPicturesOnFaces())
                search(true);
        });
    }

    void useFinder(decode::FaceFinder &finder)
    {
        finder_ = &finder;
        availability_ = Availability::Unknown;
        delete checking_;
        checking_ = nullptr;
        whyNot_.clear();
    }

    // Opens the module and reads the cascades off the GUI thread, once.
    void checkAvailability()
    {
        if (availability_ != Availability::Unknown)
            return;
        availability_ = Availability::Checking;
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        checking_ = new QFutureWatcher<QString>(this);
        QFutureWatcher<QString> *watcher = checking_;
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            if (watcher != checking_)
                return;
            checking_ = nullptr;
            const QList<QString> results = watcher->future().results();
            whyNot_ = results.isEmpty() ? QString() : results.first();
            availability_ = whyNot_.isEmpty() ? Availability::Available : Availability::Unavailable;
        });
        watcher->setFuture(promise->future());
        decode::FaceFinder *finder = finder_;
        QThreadPool::globalInstance()->start([promise, finder] {
            QString why;
            if (!finder->warmUp(&why) && why.isEmpty())
                why = QStringLiteral("无法使用人脸识别，请安装 %1").arg(QString::fromUtf8(decode::kFacePackages));
            promise->addResult(why);
            promise->finish();
        });
    }

    // True when face finding is known to be missing; why says what to install.
    bool unavailable(QString *why) const
    {
        if (why)
            *why = whyNot_;
        return availability_ == Availability::Unavailable;
    }

    bool pending() const { return request_.has_value(); }

    void press()
    {
        auto *canvas = window_.control<PictureBox>(names::kCanvas);
        if (!canvas || !canvas->hasPicture())
            return;
        if (availability_ == Availability::Unavailable) {
            note(whyNot_);
            return;
        }
        checkAvailability();
        if (request_ && request_->framingChanges == framingChanges_) {
            // The search going on is for this very picture and framing: a
            // press meanwhile is one more step round the faces it finds; an
            // automatic one becomes the person's own step.
            if (request_->automatic)
                request_->automatic = false;
            else
                ++request_->extraPresses;
            return;
        }
        if (cycle_ && cycle_->afterChanges == changes_) {
            if (!cycle_->faces.empty())
                cycle_->index = (cycle_->index + 1) % int(cycle_->faces.size());
            apply(*cycle_, false);
            return;
        }
        search(false);
    }

private:
    enum class Availability { Unknown, Checking, Available, Unavailable };

    struct Request {
        QFutureWatcher<Found> *watcher = nullptr;
        quint64 changes = 0;
        quint64 framingChanges = 0;
        bool automatic = false;
        int extraPresses = 0;
        decode::Framing current;
    };

    // The faces of the last framing on a face, and which of them it was.
    struct Cycle {
        std::vector<QRectF> faces;
        QSize picture;
        decode::Framing current;
        int index = 0;
        quint64 afterChanges = 0;
    };

    void note(const QString &text)
    {
        if (auto *canvas = window_.control<PictureBox>(names::kCanvas))
            window_.platform().showNote(canvas, text);
    }

    void search(bool automatic)
    {
        auto *canvas = window_.control<PictureBox>(names::kCanvas);
        if (!canvas || !canvas->hasPicture())
            return;
        if (request_) {
            delete request_->watcher;
            request_.reset();
        }
        const decode::Framing current = canvas->framing();
        const QByteArray bytes = window_.document().composition().pictureBytes;
        const QSize picture = canvas->pictureSize();
        // The canvas's decode will do when it holds the faces looked for (a
        // large photo's JPEG at 1/8); else the bytes are decoded for the search.
        QImage inHand = canvas->decodedStill();
        if (!decode::enoughForFaceSearch(inHand.size(), picture))
            inHand = QImage();

        auto promise = std::make_shared<QPromise<Found>>();
        promise->start();
        Request request;
        request.watcher = new QFutureWatcher<Found>(this);
        request.changes = changes_;
        request.framingChanges = framingChanges_;
        request.automatic = automatic;
        request.current = current;
        QFutureWatcher<Found> *watcher = request.watcher;
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { landed(watcher); });
        watcher->setFuture(promise->future());
        request_ = request;

        // The pool's thread holds its own copies; the window may be gone by
        // the time it ends, and then no one listens.
        decode::FaceFinder *finder = finder_;
        QThreadPool::globalInstance()->start([promise, finder, bytes, inHand, picture, current] {
            Found found;
            QImage searched;
            if (!inHand.isNull()) {
                searched = decode::faceSearchImage(inHand, current);
                found.picture = picture;
            } else {
                searched = decode::faceSearchImage(bytesOf(bytes), current, &found.picture);
            }
            if (!searched.isNull()) {
                for (const QRectF &face : finder->find(searched, &found.whyNot))
                    found.faces.push_back(decode::faceFractions(face, searched.size()));
            }
            promise->addResult(std::move(found));
            promise->finish();
        });
    }

    void landed(QFutureWatcher<Found> *watcher)
    {
        watcher->deleteLater();
        if (!request_ || request_->watcher != watcher)
            return;
        const Request request = *request_;
        request_.reset();
        // A new picture or another framing step came first: it stands.
        if (request.framingChanges != framingChanges_)
            return;
        const QList<Found> results = watcher->future().results();
        if (results.isEmpty())
            return;
        const Found &found = results.first();
        if (!found.whyNot.isEmpty()) {
            availability_ = Availability::Unavailable;
            whyNot_ = found.whyNot;
            if (!request.automatic)
                note(whyNot_);
            return;
        }
        auto *canvas = window_.control<PictureBox>(names::kCanvas);
        Cycle cycle;
        cycle.faces = found.faces;
        cycle.picture = found.picture.isEmpty() && canvas ? canvas->pictureSize() : found.picture;
        cycle.current = request.current;
        cycle.index = found.faces.empty() ? 0 : request.extraPresses % int(found.faces.size());
        // Framed in the picture's own step when nothing else came between.
        apply(cycle, request.automatic && request.changes == changes_);
    }

    void apply(Cycle cycle, bool joinPicture)
    {
        const QRectF face = cycle.faces.empty() ? QRectF() : cycle.faces[std::size_t(cycle.index)];
        const decode::Framing framed = decode::framingOnFace(cycle.picture, cycle.current, face);
        document::Document &document = window_.document();
        document.labelNextEdit(QString::fromUtf8(kStepName), joinPicture);
        document.setFraming(framed);
        cycle.afterChanges = changes_;
        cycle_ = std::move(cycle);
        if (cycle_->faces.empty())
            note(QString::fromUtf8(kNoFace));
    }

    MainWindow &window_;
    decode::FaceFinder *finder_ = &decode::defaultFaceFinder();
    Availability availability_ = Availability::Unknown;
    QString whyNot_;
    QFutureWatcher<QString> *checking_ = nullptr;
    // Every change of the document, and those of its picture or framing.
    quint64 changes_ = 0;
    quint64 framingChanges_ = 0;
    std::optional<Request> request_;
    std::optional<Cycle> cycle_;
};

FaceFramer *framerOf(MainWindow &window)
{
    return window.findChild<FaceFramer *>(QStringLiteral("faceFramer"), Qt::FindDirectChildrenOnly);
}

} // namespace

bool framesNewPicturesOnFaces() { return settings().value(QLatin1String(kSettingsKey), false).toBool(); }

void setFramesNewPicturesOnFaces(bool on)
{
    QSettings stored = settings();
    stored.setValue(QLatin1String(kSettingsKey), on);
    stored.sync();
}

void installFaceActions(MainWindow &window)
{
    new FaceFramer(window);
    auto *shortcut = new QShortcut(faceKeys(), &window);
    shortcut->setObjectName(QStringLiteral("frameOnFaceShortcut"));
    QObject::connect(shortcut, &QShortcut::activated, &window, [&window] { frameOnFace(window); });
}

void addFaceMenuEntries(MainWindow &window, QMenu &menu)
{
    FaceFramer *framer = framerOf(window);
    if (!framer)
        return;
    framer->checkAvailability();
    QString why;
    const bool unavailable = framer->unavailable(&why);
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    QPointer<MainWindow> owner(&window);

    QAction *face = menu.addAction(QString::fromUtf8(kStepName), &menu, [owner] {
        if (owner)
            frameOnFace(*owner);
    });
    face->setObjectName(QStringLiteral("frameOnFace"));
    face->setShortcut(faceKeys());
    face->setEnabled(canvas && canvas->hasPicture() && !unavailable);

    QAction *automatic = menu.addAction(QStringLiteral("打开图片时自动对准人脸"), &menu,
                                        [](bool on) { setFramesNewPicturesOnFaces(on); });
    automatic->setObjectName(QStringLiteral("frameNewPicturesOnFaces"));
    automatic->setCheckable(true);
    automatic->setChecked(framesNewPicturesOnFaces());
    automatic->setEnabled(!unavailable);

    if (unavailable) {
        face->setToolTip(why);
        automatic->setToolTip(why);
        menu.setToolTipsVisible(true);
    }
}

void frameOnFace(MainWindow &window)
{
    if (FaceFramer *framer = framerOf(window))
        framer->press();
}

bool faceSearchPending(MainWindow &window)
{
    const FaceFramer *framer = framerOf(window);
    return framer && framer->pending();
}

void useFaceFinder(MainWindow &window, decode::FaceFinder &finder)
{
    if (FaceFramer *framer = framerOf(window))
        framer->useFinder(finder);
}

} // namespace tilvane

#include "FaceActions.moc"
