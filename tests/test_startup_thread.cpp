// Start-up reads fontconfig and the window definition on a second thread
// before the application exists. Qt takes the first thread that touches it
// for its main thread; the warm-up must never be that thread, or the
// application-wide event filters (the arrow keys that move the texts) stop
// seeing anything. Here the warm-up surely touches Qt first: it has read the
// definition (through a QFile) and is held alive while the application is
// made.

#include "app/Startup.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QSemaphore>
#include <QTest>

#include <cstdio>

namespace {

QStringList warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt warns when the application is made outside the thread it took for
    // its main one.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("thread")))
        warnings << message;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

class Seen : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::User)
            ++count;
        return false;
    }
};

} // namespace

class TestStartupThread : public QObject {
    Q_OBJECT
public:
    explicit TestStartupThread(tilvane::StartupWarmUp &warmUp) : warmUp_(warmUp) {}

private slots:
    void applicationKeepsTheMainThread()
    {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        Seen seen;
        qApp->installEventFilter(&seen);
        QObject target;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&target, &event);
        qApp->removeEventFilter(&seen);
        QCOMPARE(seen.count, 1);
    }

    void warmUpReadTheDefinition()
    {
        QVERIFY(!warmUp_.source.isEmpty());
        QVERIFY(warmUp_.parsed.has_value());
        QVERIFY(!warmUp_.parsed->controls.empty());
    }

private:
    tilvane::StartupWarmUp &warmUp_;
};

int main(int argc, char **argv)
{
    qInstallMessageHandler(keepWarnings);
    QSemaphore read, release;
    tilvane::StartupWarmUp warmUp([&] {
        read.release();
        release.acquire();
    });
    read.acquire();
    QApplication app(argc, argv);
    release.release();
    warmUp.join();
    TestStartupThread test(warmUp);
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup_thread.moc"
