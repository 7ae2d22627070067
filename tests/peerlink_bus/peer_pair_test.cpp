// Two programs open a GATE to each other through corvane-messenger in local
// mode, each on its own private session bus, and carry records both ways:
// WRITE batches, the DATAGRAMs that overtake them, READ in answer to RECEIVED.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace {

using bustest::waitFor;

QString sideOutput(QProcess& side, QString& seen)
{
    seen += QString::fromUtf8(side.readAllStandardOutput());
    return seen;
}

}  // namespace

TEST(PeerLinkPair, GateCarriesRecordsBothWaysIntact)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    bustest::PrivateBus busA;
    bustest::PrivateBus busB;
    ASSERT_TRUE(busA.running() && busB.running());
    bustest::Messenger messenger({{"alice", &busA}, {"bob", &busB}});
    ASSERT_TRUE(waitFor([&] {
        return messenger.output().contains("[alice] logged in as alice") &&
               messenger.output().contains("[bob] logged in as bob");
    })) << messenger.output().toStdString();

    const QString records = "400";
    QProcess alice;
    QProcess bob;
    QString aliceSaw, bobSaw;
    for (auto [side, bus, args] :
         {std::tuple{&alice, &busA, QStringList{"alice", "bob", "abcdef", "connect", records}},
          std::tuple{&bob, &busB, QStringList{"bob", "alice", "abcdef", "wait", records}}}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus->address());
        side->setProcessEnvironment(env);
        side->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        side->start(PEER_SIDE, args);
        ASSERT_TRUE(side->waitForStarted(5000));
    }

    EXPECT_TRUE(waitFor(
        [&] {
            return sideOutput(alice, aliceSaw).contains("RECEIVED") &&
                   sideOutput(bob, bobSaw).contains("RECEIVED");
        },
        60000))
        << "alice: " << aliceSaw.toStdString() << "bob: " << bobSaw.toStdString()
        << messenger.output().toStdString();

    // Alice disconnects; both GATEs close and each side reports how it went.
    alice.write("close\n");
    for (QProcess* side : {&alice, &bob}) {
        EXPECT_TRUE(waitFor([&] { return side->state() == QProcess::NotRunning; }, 20000));
        if (side->state() != QProcess::NotRunning) {
            side->kill();
            side->waitForFinished(3000);
        }
        EXPECT_EQ(side->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(side->exitCode(), 0);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
