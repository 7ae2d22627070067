// corvane in a real X window on a private Xvfb display, driven with xdotool at
// the window's coordinates as a user would, and checked on screen and on the
// debug console.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Screenshots stay in the build folder for a person to look at.
const QString kShots = QStringLiteral(CORVANE_SHOT_DIR);

class RealWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(kShots);
        startDisplay();
    }

    void TearDown() override
    {
        stopProcess(program);
        stopProcess(messengerProcess);
        for (QProcess& bus : buses)
            stopProcess(bus);
        stopProcess(xvfb);
    }

    static void stopProcess(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // The first display number whose socket and lock are free.
    void startDisplay()
    {
        for (int n = 90; n < 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display = QStringLiteral(":%1").arg(n);
            xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
            xvfb.waitForStarted(5000);
            for (int i = 0; i < 50 && xvfb.state() == QProcess::Running; ++i) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    QThread::msleep(200);
                    if (xvfb.state() == QProcess::Running)
                        return;
                }
                QThread::msleep(100);
            }
            stopProcess(xvfb);
        }
        FAIL() << "no display could be started";
    }

    static bool waitForFile(const QString& path)
    {
        for (int i = 0; i < 100; ++i) {
            if (QFile::exists(path))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QString busAddress(const char* user) const
    {
        return QStringLiteral("unix:path=%1/bus-%2").arg(runtime.path(), QLatin1String(user));
    }

    // A private session bus for each user and one messenger in local mode
    // serving them all; the program then runs as the first user.
    void startMessenger(const char* user, const char* friendUser)
    {
        int i = 0;
        for (const char* name : {user, friendUser}) {
            buses[i].start(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--address=") + busAddress(name)});
            ASSERT_TRUE(buses[i].waitForStarted(5000));
            ASSERT_TRUE(waitForFile(busAddress(name).mid(10))) << name;
            ++i;
        }
        messengerProcess.setProcessEnvironment(environment());
        messengerProcess.start(QStringLiteral(CORVANE_MESSENGER_BINARY),
                               {QStringLiteral("--local"),
                                QLatin1String(user) + QLatin1Char('=') + busAddress(user),
                                QLatin1String(friendUser) + QLatin1Char('=') + busAddress(friendUser)});
        ASSERT_TRUE(messengerProcess.waitForStarted(5000));
        sessionBus = busAddress(user);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // No session bus: the program must start without a messenger, and
        // nothing may be launched on the display's behalf.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   sessionBus.isEmpty() ? QStringLiteral("unix:path=%1/no-bus").arg(runtime.path()) : sessionBus);
        return env;
    }

    void startProgram(const QStringList& arguments)
    {
        program.setProcessEnvironment(environment());
        program.start(QStringLiteral(CORVANE_BINARY), arguments);
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    QString run(const QString& command, const QStringList& arguments, int timeoutMs = 10000)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(command, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            stopProcess(process);
            return QString();
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments); }

    // What the program said, for a failure message.
    std::string programReport()
    {
        const QString state = program.state() == QProcess::NotRunning
                                  ? QStringLiteral("exited with %1").arg(program.exitCode())
                                  : QStringLiteral("running");
        return (state + QStringLiteral("; stderr: ") + QString::fromUtf8(program.readAllStandardError()))
            .toStdString();
    }

    // The program's visible top-level window "Corvane" and its place.
    bool findWindow()
    {
        for (int i = 0; i < 300 && window.isEmpty(); ++i) {
            const QStringList found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(program.processId()),
                                               QStringLiteral("--name"), QStringLiteral("^Corvane$")})
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!found.isEmpty())
                window = found.first();
            else
                QThread::msleep(100);
        }
        if (window.isEmpty())
            return false;
        for (const QString& line :
             xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split('\n')) {
            if (line.startsWith(QStringLiteral("X=")))
                origin.setX(line.mid(2).toInt());
            else if (line.startsWith(QStringLiteral("Y=")))
                origin.setY(line.mid(2).toInt());
        }
        return true;
    }

    void click(int x, int y)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                 QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(300);
    }

    void type(const QString& text)
    {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a"),
                 QStringLiteral("BackSpace")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        QThread::msleep(300);
    }

    // Types into the IP entry and presses the IP set button.
    void enterAddress(const QString& address)
    {
        click(430 + 75, 50 + 11);
        type(address);
        click(387 + 20, 52 + 10);
    }

    // A screenshot of the whole display, kept under the given name, cut to
    // the window's client area.
    QImage shot(const QString& name)
    {
        const QString path = kShots + QLatin1Char('/') + name + QStringLiteral(".png");
        run(QStringLiteral("import"), {QStringLiteral("-display"), display, QStringLiteral("-window"),
                                       QStringLiteral("root"), path});
        return QImage(path).convertToFormat(QImage::Format_RGB32).copy(origin.x(), origin.y(), 600, 230);
    }

    // Screenshots until one satisfies the test, for at most ten seconds.
    QImage shotWhen(const QString& name, const std::function<bool(const QImage&)>& test)
    {
        QImage image = shot(name);
        for (int i = 0; i < 50 && !test(image); ++i) {
            QThread::msleep(200);
            image = shot(name);
        }
        return image;
    }

    // Pixels of a rectangle of the client area that satisfy a test.
    static int count(const QImage& image, QRect area, const std::function<bool(QColor)>& test)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    }

    static bool dark(QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }

    QTemporaryDir runtime;
    QString display;
    QProcess xvfb;
    QProcess program;
    QProcess messengerProcess;
    QProcess buses[2];
    QString sessionBus;
    QString window;
    QPoint origin;
};

// Inside the borders of the message panel and the IP entry.
const QRect kMessageText(14, 83, 560, 14);
const QRect kEntryText(434, 53, 140, 16);

TEST_F(RealWindow, IpEntryAndButtonsOnScreenAndOnTheDebugConsole)
{
    startProgram({QStringLiteral("first"), QStringLiteral("-A428")});
    ASSERT_TRUE(findWindow()) << "no Corvane window on " << display.toStdString() << ": " << programReport();
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});

    QImage image = shot(QStringLiteral("01-started"));
    EXPECT_EQ(image.pixelColor(300, 36), QColor(253, 140, 2)) << "logo band";
    EXPECT_EQ(image.pixelColor(70 + 21, 50 + 10), QColor(255, 0, 0)) << "GATE LED red";
    EXPECT_EQ(count(image, kMessageText, dark), 0) << "no message yet";
    EXPECT_GT(count(image, kEntryText, dark), 20) << "the default address is shown";

    // A public address is refused with a warning on the message panel.
    enterAddress(QStringLiteral("8.8.8.8"));
    image = shot(QStringLiteral("02-public-address-refused"));
    EXPECT_GT(count(image, kMessageText, dark), 50) << "warning shown";
    EXPECT_GT(count(image, kEntryText, dark), 10) << "entry still editable";

    // The warning runs out after four ticks of 500 ms.
    image = shotWhen(QStringLiteral("03-warning-expired"),
                     [](const QImage& now) { return count(now, kMessageText, dark) == 0; });
    EXPECT_EQ(count(image, kMessageText, dark), 0) << "warning gone";

    // A private address is accepted: the entry is locked and shows it greyed.
    enterAddress(QStringLiteral("192.168.1.200"));
    image = shot(QStringLiteral("04-private-address-accepted"));
    EXPECT_EQ(count(image, kMessageText, dark), 0) << "no warning";
    EXPECT_EQ(count(image, kEntryText, [](QColor c) { return c == QColor(0, 0, 0); }), 0)
        << "the locked entry has no black text";

    // Typing into the locked entry changes nothing; the destination button
    // without contacts does nothing either.
    click(430 + 75, 50 + 11);
    type(QStringLiteral("10.0.0.1"));
    click(125 + 20, 50 + 10);
    image = shot(QStringLiteral("05-destination-without-contacts"));
    EXPECT_EQ(count(image, kMessageText, dark), 0);

    // OPTION shows the lower rows with the ping LED.
    click(520 + 30, 105 + 10);
    image = shot(QStringLiteral("06-option-rows"));
    EXPECT_EQ(image.pixelColor(70 + 21, 200 + 10), QColor(255, 0, 0)) << "ping LED";
    EXPECT_EQ(image.pixelColor(300, 130), QColor(0, 0, 0)) << "separator";

    stopProcess(program);
    const QString console = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(console.contains(QStringLiteral("Tamrock"))) << console.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("Message to skype(0):skypeControlAPIDiscover\n")))
        << console.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("番目の引数"))) << "written before the console opened";
}

TEST_F(RealWindow, DestinationFromTheMessengersContacts)
{
    startMessenger("alice", "bob");
    startProgram({QStringLiteral("-A428")});
    ASSERT_TRUE(findWindow()) << programReport();

    // Once attached, the friend is the destination, shown in green, and the
    // status LED turns blue. The contact list arrives within the attach, before
    // the status changes, so wait for both.
    const auto green = [](QColor c) { return c == QColor(0, 250, 0); };
    const QRect destinationText(173, 53, 190, 14);
    QImage image = shotWhen(QStringLiteral("20-attached"),
                            [&](const QImage& now) {
                                return count(now, destinationText, green) > 10
                                    && now.pixelColor(537 + 21, 10 + 10) == QColor(0, 0, 255);
                            });
    EXPECT_GT(count(image, destinationText, green), 10) << "destination name in green";
    EXPECT_EQ(image.pixelColor(537 + 21, 10 + 10), QColor(0, 0, 255)) << "status LED blue";

    // The destination button re-selects the one contact and says so again.
    const QImage warned = shot(QStringLiteral("21-warned"));
    image = shotWhen(QStringLiteral("21-before-destination"), [&](const QImage& now) {
        return count(now, kMessageText, dark) != count(warned, kMessageText, dark);
    });
    const int statusPixels = count(image, kMessageText, dark);
    click(125 + 20, 50 + 10);
    image = shot(QStringLiteral("22-destination-pressed"));
    EXPECT_GT(count(image, destinationText, green), 10);
    EXPECT_NE(count(image, kMessageText, dark), statusPixels) << "the warning replaces the status line";

    stopProcess(program);
    const QString console = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(console.contains(QStringLiteral("SEARCH FRIENDS"))) << console.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("GET USER bob ONLINESTATUS"))) << console.toStdString();
}

TEST_F(RealWindow, CloseAsksFirstAndTheDebugConsoleLingers)
{
    startProgram({QStringLiteral("-A428")});
    ASSERT_TRUE(findWindow()) << programReport();
    // The program's visible windows; the confirmation box is the one that
    // the close request adds.
    const auto visibleWindows = [&] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(program.processId()), QStringLiteral("--name"), QString()})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList before = visibleWindows();
    const auto added = [&] {
        for (const QString& id : visibleWindows())
            if (!before.contains(id))
                return id;
        return QString();
    };
    const auto askToClose = [&] {
        run(QStringLiteral(CLOSE_WINDOW_BINARY), {window});
        QString box = added();
        for (int i = 0; i < 100 && box.isEmpty(); ++i) {
            QThread::msleep(100);
            box = added();
        }
        return box;
    };

    // No (Escape) keeps the window.
    QString box = askToClose();
    ASSERT_FALSE(box.isEmpty()) << "no confirmation box";
    shot(QStringLiteral("30-close-confirmation"));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    for (int i = 0; i < 50 && !added().isEmpty(); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(added().isEmpty()) << "No closes the box";
    EXPECT_TRUE(visibleWindows().contains(window)) << "and keeps the window";
    EXPECT_EQ(program.state(), QProcess::Running);

    // Yes (the default button, Return) ends it, one second after the window
    // has gone because the debug console is open.
    box = askToClose();
    ASSERT_FALSE(box.isEmpty());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    QElapsedTimer sinceYes;
    sinceYes.start();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(program.waitForFinished(15000)) << "Yes must end the program";
    EXPECT_GE(sinceYes.elapsed(), 1000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(RealWindow, NothingIsPrintedWithoutTheExactSwitch)
{
    startProgram({QStringLiteral("-a428"), QStringLiteral("/A428"), QStringLiteral("-A4280")});
    ASSERT_TRUE(findWindow()) << programReport();
    shot(QStringLiteral("10-without-switch"));
    stopProcess(program);
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
}

}  // namespace
