// Two programs open a GATE to each other through corvane-messenger in local
// mode, each on its own private session bus, and carry records both ways:
// WRITE batches, the DATAGRAMs that overtake them, READ in answer to RECEIVED.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "bus_fixture.h"

namespace {

using bustest::waitFor;

QString sideOutput(QProcess& side, QString& seen)
{
    seen += QString::fromUtf8(side.readAllStandardOutput());
    return seen;
}

}  // namespace

// Two sides that open a GATE between alice and bob through one messenger in
// local mode, each on its own bus, and send `records` records each.
class PeerLinkPair : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
        ASSERT_TRUE(busA_.running() && busB_.running());
        messenger_ = std::make_unique<bustest::Messenger>(
            std::vector<std::pair<QString, const bustest::PrivateBus*>>{{"alice", &busA_}, {"bob", &busB_}});
        ASSERT_TRUE(waitFor([&] {
            return messenger_->output().contains("[alice] logged in as alice") &&
                   messenger_->output().contains("[bob] logged in as bob");
        })) << messenger_->output().toStdString();
    }

    void startSides(const QString& records)
    {
        for (auto [side, bus, args] :
             {std::tuple{&alice_, &busA_, QStringList{"alice", "bob", "abcdef", "connect", records}},
              std::tuple{&bob_, &busB_, QStringList{"bob", "alice", "abcdef", "wait", records}}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DBUS_SESSION_BUS_ADDRESS", bus->address());
            side->setProcessEnvironment(env);
            side->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            side->start(PEER_SIDE, args);
            ASSERT_TRUE(side->waitForStarted(5000));
        }
    }

    bool bothSaw(const char* line, int timeoutMs)
    {
        return waitFor(
            [&] {
                return sideOutput(alice_, aliceSaw_).contains(line) && sideOutput(bob_, bobSaw_).contains(line);
            },
            timeoutMs);
    }

    std::string outputs() { return "alice: " + aliceSaw_.toStdString() + "bob: " + bobSaw_.toStdString() +
                                   messenger_->output().toStdString(); }

    // Both sides end once their GATE has closed, with 0 when everything arrived.
    void expectBothClosedCleanly()
    {
        for (QProcess* side : {&alice_, &bob_}) {
            EXPECT_TRUE(waitFor([&] { return side->state() == QProcess::NotRunning; }, 20000));
            if (side->state() != QProcess::NotRunning) {
                side->kill();
                side->waitForFinished(3000);
            }
            EXPECT_EQ(side->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(side->exitCode(), 0);
        }
    }

    QTemporaryDir runtime_;
    bustest::PrivateBus busA_;
    bustest::PrivateBus busB_;
    std::unique_ptr<bustest::Messenger> messenger_;
    QProcess alice_;
    QProcess bob_;
    QString aliceSaw_, bobSaw_;
};

TEST_F(PeerLinkPair, GateCarriesRecordsBothWaysIntact)
{
    startSides("400");
    EXPECT_TRUE(bothSaw("RECEIVED", 60000)) << outputs();
    // Alice disconnects; both GATEs close and each side reports how it went.
    alice_.write("close\n");
    expectBothClosedCleanly();
}

TEST_F(PeerLinkPair, AMessengerThatDiesClosesTheOpenGateOnBothSides)
{
    startSides("40");
    ASSERT_TRUE(bothSaw("RECEIVED", 60000)) << outputs();
    messenger_->kill();
    expectBothClosedCleanly();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
