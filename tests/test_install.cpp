// The install tree that `cmake --install` lays out, checked in a temporary
// DESTDIR: exactly the expected files, icons that show the program's own
// window icon, a desktop entry and an AppStream file that the desktop's
// validators accept, the project type's MIME entry and thumbnailer, and
// release notes of this version.

#include "app/Startup.h"
#include "decode/Faces.h"
#include "encode/AnimatedEncoder.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>

namespace {

// Installs go to this prefix under the temporary DESTDIR, so every installed file sits at root_ +
// "/usr/local/" + a relative path; installTree strips exactly "/usr/local/" so that its list
// matches the relative names in the expected list.
const QString kPrefix = QStringLiteral("/usr/local");
// Relative to the prefix and ending in a slash, so a size folder such as "48x48/apps/tilvane.png"
// can be appended directly.
const QString kHicolor = QStringLiteral("share/icons/hicolor/");

// Result of one child process; exitCode stays -1 when run gives up on a process that did not
// finish normally.
struct Run {
    int exitCode = -1;
    QString output;
};

// Starts the program, waits up to 60 seconds and returns its exit code with all its output; a
// timeout or crash comes back as -1 with a short message, so callers only compare exit codes.
Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {})
{
    QProcess process;
    // Standard error is merged into standard output, so the text shown on failure holds the tool's
    // complaints as well.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The default argument is an empty environment; only a non-empty one replaces the environment
    // the child would otherwise get.
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QStringLiteral("%1 did not finish").arg(program)};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// The [Desktop Entry] group of a desktop file, key by key.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QFile file(path);
    QMap<QString, QString> keys;
    // An unreadable file gives an empty map, so each later value() check fails on an empty string
    // instead of crashing.
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inEntry = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // A group header switches the flag, so keys from any later group such as a desktop action
        // are ignored.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// Draws an SVG made only of filled rects (rounded or not) and circles, the
// shapes the icon uses; anything else makes it give up, so a new shape cannot
// pass unchecked.
std::optional<QImage> drawSimpleSvg(const QString &path, int size, QString *why)
{
    QFile file(path);
    // why is written on every failure path, so callers must pass a valid pointer.
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot open");
        return std::nullopt;
    }
    // The image starts fully transparent, so areas that no shape covers compare against the PNG's
    // transparent corners.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QXmlStreamReader xml(&file);
    // Reads the named attribute of the element the reader is on now; a missing attribute converts
    // to 0, so a rect without rx/ry is drawn with square corners.
    const auto number = [&](const char *name) { return xml.attributes().value(QLatin1String(name)).toDouble(); };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("svg")) {
            // The viewBox must be four values separated by single spaces; any other form is
            // reported as missing.
            const QStringList box = xml.attributes().value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
            if (box.size() != 4) {
                *why = QStringLiteral("no viewBox");
                return std::nullopt;
            }
            // Scale first, then translate in viewBox units: a "0 0 64 64" viewBox drawn at size 16
            // scales by 0.25, and a viewBox origin of (8, 8) is moved to pixel (0, 0).
            p.scale(size / box[2].toDouble(), size / box[3].toDouble());
            p.translate(-box[0].toDouble(), -box[1].toDouble());
            continue;
        }
        // Each shape sets its own fill as the brush, because the pen is off and shapes are drawn
        // with the brush alone.
        p.setBrush(QColor(xml.attributes().value(QLatin1String("fill")).toString()));
        if (name == QLatin1String("rect"))
            p.drawRoundedRect(QRectF(number("x"), number("y"), number("width"), number("height")), number("rx"),
                              number("ry"));
        else if (name == QLatin1String("circle"))
            p.drawEllipse(QPointF(number("cx"), number("cy")), number("r"), number("r"));
        else {
            *why = QStringLiteral("an element this check cannot draw: ") + name;
            // Any other element, including a group or a title, ends the check, so it never passes
            // while parts of the picture are left undrawn.
            return std::nullopt;
        }
    }
    // A malformed document stops the loop early; the parser's error becomes the reason.
    if (xml.hasError()) {
        *why = xml.errorString();
        return std::nullopt;
    }
    return image;
}

// Pixels whose channels differ by more than a rounding step of anti-aliasing.
int differingPixels(const QImage &a, const QImage &b)
{
    // Both images are brought to the same unpremultiplied format, so the premultiplied SVG drawing
    // and the loaded PNG are compared in the same channel values.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Only the largest channel difference counts: a pixel at red 200 against 180 differs
            // by 20 and is not counted, while 200 against 170 differs by 30 and is.
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > 24)
                ++count;
        }
    return count;
}

} // namespace

// initTestCase installs once into root_, and every later slot reads that same tree; the
// QTemporaryDir removes it when the test object is destroyed.
class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installTree();
    void faceModuleWhereTheProgramLooks();
    void icons_data();
    void icons();
    void desktopEntryKeys();
    void desktopEntryValidates();
    void projectType();
    void appstreamMetadata();
    void appstreamValidates();
    void changelogNamesThisVersion();

private:
    // For example, "bin/tilvane" becomes root_.path() + "/usr/local/bin/tilvane".
    QString installed(const QString &relative) const { return root_.path() + kPrefix + QLatin1Char('/') + relative; }
    void validate(const QString &tool, const QStringList &arguments);

    QTemporaryDir root_;
};

void InstallTest::initTestCase()
{
    tilvane::setUpApplication();
    // A failure in initTestCase stops QTest from running any of the test functions, so a failed
    // install is reported once, with cmake's output.
    QVERIFY(root_.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR makes cmake write below the temporary directory while still installing for the
    // /usr/local prefix.
    env.insert(QStringLiteral("DESTDIR"), root_.path());
    const Run install = run(QStringLiteral(TILVANE_CMAKE),
                            {QStringLiteral("--install"), QStringLiteral(TILVANE_BUILD_DIR), QStringLiteral("--prefix"), kPrefix},
                            env);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void InstallTest::installTree()
{
    QStringList expected{
        QStringLiteral("bin/tilvane"),
        QStringLiteral("share/tilvane/about.html"),
        QStringLiteral("share/applications/tilvane.desktop"),
        QStringLiteral("share/mime/packages/tilvane.xml"),
        QStringLiteral("share/thumbnailers/tilvane.thumbnailer"),
        QStringLiteral("share/metainfo/io.github.tilvane.Tilvane.metainfo.xml"),
        QStringLiteral("share/icons/hicolor/scalable/apps/tilvane.svg"),
        QStringLiteral("share/doc/tilvane/copyright"),
        QStringLiteral("share/doc/tilvane/changelog.gz"),
    };
    // Same sizes as the icons() rows: one PNG per hicolor size folder.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected << kHicolor + QStringLiteral("%1x%1/apps/tilvane.png").arg(size);
    // Optional modules are expected only when the build made them, so a build without them still
    // gets an exact match.
    if (QFile::exists(QStringLiteral(TILVANE_BUILD_DIR "/tilvane_faces.so")))
        expected << QStringLiteral("lib/tilvane/tilvane_faces.so");
    if (!QStringLiteral(TILVANE_MODULE_INSTALL_DIR).isEmpty())
        expected << QStringLiteral(TILVANE_MODULE_INSTALL_DIR "/tilvane_animation.so");
    // Both lists are sorted before comparing, so the order in which files are found does not
    // matter.
    expected.sort();

    // Everything under the whole DESTDIR: nothing may land outside the prefix.
    QStringList actual;
    // Only files are listed, hidden ones too; empty directories are not compared.
    QDirIterator it(root_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        actual << it.next().mid(root_.path().size());
    for (QString &path : actual)
        if (path.startsWith(kPrefix + QLatin1Char('/')))
            path = path.mid(kPrefix.size() + 1);
    actual.sort();
    QCOMPARE(actual, expected);

    QVERIFY(QFileInfo(installed(QStringLiteral("bin/tilvane"))).isExecutable());
    if (!QStringLiteral(TILVANE_MODULE_INSTALL_DIR).isEmpty()) {
        // The installed program looks where the module was installed, and it opens there.
        const QString folder = QDir::cleanPath(installed(QStringLiteral(TILVANE_MODULE_INSTALL_DIR)));
        QVERIFY2(tilvane::animationModuleFolders(installed(QStringLiteral("bin"))).contains(folder), qPrintable(folder));
        // The variable is saved and written back after the check, so the override does not reach
        // later tests.
        const QByteArray kept = qgetenv("TILVANE_MODULE_DIR");
        qputenv("TILVANE_MODULE_DIR", QFile::encodeName(folder));
        QString why;
        const bool opens = tilvane::animatedEncodingAvailable(&why);
        qputenv("TILVANE_MODULE_DIR", kept);
        QVERIFY2(opens, qPrintable(why));
    }
    QFile page(installed(QStringLiteral("share/tilvane/about.html")));
    QFile source(QStringLiteral(TILVANE_SOURCE_DIR "/src/app/about.html"));
    QVERIFY(page.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    // The installed about page must be byte for byte the source file.
    QCOMPARE(page.readAll(), source.readAll());
}

// The face module goes where the installed program looks for it, loads
// from there, and is a library, not a program.
void InstallTest::faceModuleWhereTheProgramLooks()
{
    // Same existence check as installTree, so the module's absence skips the test instead of
    // failing it.
    if (!QFile::exists(QStringLiteral(TILVANE_BUILD_DIR "/tilvane_faces.so")))
        QSKIP("the face module was not built (OpenCV's -dev packages are missing)");
    // The path is built from the installed bin folder through TILVANE_FACES_FROM_BIN, the same
    // relative step the program takes.
    const QString module = installed(QStringLiteral("bin/" TILVANE_FACES_FROM_BIN "/tilvane_faces.so"));
    const QFileInfo info(module);
    QVERIFY2(info.isFile(), qPrintable(module));
    // No execute bit for owner, group or others.
    QCOMPARE(info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
    // The finder gets the installed module path and the system's cascade folder, and available()
    // reports why it cannot load.
    tilvane::decode::FaceFinder finder({{module}, QStringLiteral("/usr/share/opencv4/haarcascades")});
    QString why;
    QVERIFY2(finder.available(&why), qPrintable(why));
}

void InstallTest::icons_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void InstallTest::icons()
{
    QFETCH(int, size);
    // installTree checked that these files exist; here they are read as images.
    QImage png(installed(kHicolor + QStringLiteral("%1x%1/apps/tilvane.png").arg(size)));
    QVERIFY(!png.isNull());
    QCOMPARE(png.size(), QSize(size, size));
    QVERIFY(png.hasAlphaChannel());
    // Corner pixel transparent, centre pixel opaque.
    QCOMPARE(qAlpha(png.pixel(0, 0)), 0); // rounded corner
    QCOMPARE(qAlpha(png.pixel(size / 2, size / 2)), 255);

    // Where the program draws its window icon at this size, the launcher's
    // icon is the same picture, pixel for pixel.
    const QIcon window = QApplication::windowIcon();
    // Only sizes the window icon offers are compared; other sizes skip the pixel-for-pixel check.
    if (window.availableSizes().contains(QSize(size, size))) {
        const QImage drawn = window.pixmap(QSize(size, size)).toImage();
        QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32), png.convertToFormat(QImage::Format_ARGB32));
    }

    // The scalable icon shows the same shapes in the same places.
    QString why;
    // The SVG is drawn at the row's size so it can be laid over the PNG pixel by pixel.
    const auto svg = drawSimpleSvg(installed(kHicolor + QStringLiteral("scalable/apps/tilvane.svg")), size, &why);
    QVERIFY2(svg, qPrintable(why));
    const int differing = differingPixels(*svg, png);
    // Up to one percent of the pixels may differ, rounded down: 655 at 256x256, but only 2 at
    // 16x16.
    QVERIFY2(differing <= size * size / 100, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
}

void InstallTest::desktopEntryKeys()
{
    const auto entry = desktopEntry(installed(QStringLiteral("share/applications/tilvane.desktop")));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    // A picture opened from a file manager comes as one file argument.
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tilvane %f"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("tilvane"));
    QVERIFY(!entry.value(QStringLiteral("Name[zh_CN]")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment[zh_CN]")).isEmpty());
    // "Graphics" has to be one of the semicolon-separated categories.
    QVERIFY(entry.value(QStringLiteral("Categories")).split(QLatin1Char(';')).contains(QStringLiteral("Graphics")));

    // Every picture format the program reads is offered, under the names the
    // MIME database knows (a misspelt type would never match a file).
    const QStringList offered = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QStringList formats{"image/bmp",  "image/jpeg", "image/png",    "image/gif",
                              "image/webp", "image/heic", "image/heif",   "image/avif",
                              "image/x-icon", "image/vnd.microsoft.icon", "image/x-pcx", "image/vnd.zbrush.pcx"};
    for (const QString &type : formats)
        QVERIFY2(offered.contains(type), qPrintable(type + QStringLiteral(" is not offered")));
    // The project type, which the package itself defines.
    QVERIFY(offered.contains(QStringLiteral("application/x-tilvane")));
    const QMimeDatabase mime;
    // The package's own type is left out here: the running system's database need not know it, and
    // projectType checks it against a database built from the installed entry.
    for (const QString &type : offered)
        if (type != QLatin1String("application/x-tilvane"))
            QVERIFY2(mime.mimeTypeForName(type).isValid(), qPrintable(type + QStringLiteral(" is not a known type")));
}

void InstallTest::projectType()
{
    // The installed MIME entry builds a database that knows projects, by
    // name and by content, and the thumbnailer entry names the installed
    // program's command for that type.
    for (const char *tool : {"update-mime-database", "xmllint"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is missing (tools/deps.sh test installs it)")));
    const QString packages = installed(QStringLiteral("share/mime/packages/tilvane.xml"));
    // --noout only parses the file; exit code 0 means it is well-formed XML.
    QCOMPARE(run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), packages}).exitCode, 0);
    // Built beside the install tree, which the other checks list file by file.
    QTemporaryDir mime;
    // update-mime-database reads a "packages" subfolder of the folder it is given, so the
    // installed entry is copied there.
    QVERIFY(QDir().mkpath(mime.filePath(QStringLiteral("packages"))));
    QVERIFY(QFile::copy(packages, mime.filePath(QStringLiteral("packages/tilvane.xml"))));
    const Run update = run(QStringLiteral("update-mime-database"), {QStringLiteral("-V"), mime.path()});
    // "rror" matches both "Error" and "error" in the verbose output.
    QVERIFY2(update.exitCode == 0 && !update.output.contains(QStringLiteral("rror")), qPrintable(update.output));
    QFile globs(mime.filePath(QStringLiteral("globs2")));
    QVERIFY(globs.open(QIODevice::ReadOnly));
    // globs2 must map the type to the *.tilvane file pattern.
    QVERIFY(globs.readAll().contains(":application/x-tilvane:*.tilvane"));
    QFile magic(mime.filePath(QStringLiteral("magic")));
    QVERIFY(magic.open(QIODevice::ReadOnly));
    // The compiled magic file names the type only if the entry's content rule made it in.
    QVERIFY(magic.readAll().contains("mimetypeapplication/x-tilvane"));

    QFile thumbnailer(installed(QStringLiteral("share/thumbnailers/tilvane.thumbnailer")));
    QVERIFY(thumbnailer.open(QIODevice::ReadOnly));
    const QByteArray entry = thumbnailer.readAll();
    // Newlines on both sides make it match a whole line; %s, %i and %o are the thumbnailer's size,
    // input and output.
    QVERIFY(entry.contains("\nExec=tilvane thumbnail --size %s %i %o\n"));
    QVERIFY(entry.contains("\nMimeType=application/x-tilvane;\n"));
}

void InstallTest::validate(const QString &tool, const QStringList &arguments)
{
    // A missing tool skips the calling test instead of failing it.
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" is missing (tools/deps.sh test installs it)")));
    const Run result = run(path, arguments);
    // A non-zero exit fails the test and shows the tool's report.
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

void InstallTest::desktopEntryValidates()
{
    validate(QStringLiteral("desktop-file-validate"), {installed(QStringLiteral("share/applications/tilvane.desktop"))});
}

void InstallTest::appstreamMetadata()
{
    QFile file(installed(QStringLiteral("share/metainfo/io.github.tilvane.Tilvane.metainfo.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // These hold the first id, launchable and image text found, and the first release version.
    QString id, launchable, newestRelease, screenshot;
    bool screenshotCaption = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("id"))
            id = xml.readElementText();
        else if (xml.name() == QLatin1String("launchable"))
            launchable = xml.readElementText();
        else if (xml.name() == QLatin1String("release") && newestRelease.isEmpty())
            newestRelease = xml.attributes().value(QLatin1String("version")).toString();
        else if (xml.name() == QLatin1String("caption"))
            screenshotCaption = true;
        else if (xml.name() == QLatin1String("image"))
            screenshot = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The file is found by its id, and the software centre starts the
    // program through the desktop entry it names.
    QCOMPARE(id + QStringLiteral(".metainfo.xml"), QFileInfo(file).fileName());
    // The launchable must name a desktop file that was installed beside the metainfo.
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/applications/") + launchable)));
    QCOMPARE(newestRelease, QStringLiteral(TILVANE_VERSION));
    QVERIFY(screenshotCaption);
    // The screenshot is published from the repository's main branch.
    const QString published = screenshot.section(QStringLiteral("/main/"), 1);
    QVERIFY2(!published.isEmpty() && QFileInfo::exists(QStringLiteral(TILVANE_SOURCE_DIR "/") + published),
             qPrintable(screenshot));
}

void InstallTest::appstreamValidates()
{
    // --no-net keeps the validator from checking anything over the network.
    validate(QStringLiteral("appstreamcli"),
             {QStringLiteral("validate"), QStringLiteral("--no-net"),
              installed(QStringLiteral("share/metainfo/io.github.tilvane.Tilvane.metainfo.xml"))});
}

void InstallTest::changelogNamesThisVersion()
{
    // gzip -dc writes the decompressed changelog to standard output, which run captures.
    const Run log = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), installed(QStringLiteral("share/doc/tilvane/changelog.gz"))});
    QCOMPARE(log.exitCode, 0);
    // The first line, up to its first ';', must be "tilvane (<version>) unstable", with the
    // version this build was made with.
    QCOMPARE(log.output.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(';'), 0, 0),
             QStringLiteral("tilvane (" TILVANE_VERSION ") unstable"));
}

// A full QApplication, not a guiless one, is used, since the tests draw icons and pixmaps.
QTEST_MAIN(InstallTest)
#include "test_install.moc"
