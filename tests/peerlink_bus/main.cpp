#include <gtest/gtest.h>

#include <QApplication>

#include <sched.h>

int main(int argc, char** argv)
{
    // The model's LAN bridge lists adapters: let it see only a network
    // namespace of this test's own (possible as root; harmless otherwise).
    unshare(CLONE_NEWNET);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
