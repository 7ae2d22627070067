/*
 * Checks that getVersionText builds its text from the embedded version block. It then points the
 * block path at a temporary file to show that an incomplete block yields an empty text and is read
 * again on the next call, while the first complete text is kept. The path is set back at the end
 * so later tests see the embedded block again.
 */
#include "app/version_text.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(VersionText, ComesFromTheEmbeddedBlock)
{
    EXPECT_STREQ(getVersionText(), "Ver.:1, 0, 1, 102");
}

TEST(VersionText, MissingPiecesGiveAnEmptyTextThatIsRetried)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("block.txt"));
    const auto write = [&](const char* content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    const QByteArray name = path.toUtf8();
    setVersionBlockPathForTests(name.constData());

    EXPECT_STREQ(getVersionText(), "") << "no block";
    // A ProductVersion is present, but with no Translation line there is no language key to find
    // it under.
    write("\\StringFileInfo\\041104b0\\ProductVersion=9\n");
    EXPECT_STREQ(getVersionText(), "") << "no translation";
    // The Translation names 0411 04b0, so the ProductVersion filed under 040904b0 does not match
    // it.
    write("\\VarFileInfo\\Translation=0411 04b0\n\\StringFileInfo\\040904b0\\ProductVersion=9\n");
    EXPECT_STREQ(getVersionText(), "") << "no product version for the translation";
    write("\\VarFileInfo\\Translation=0411 04b0\n\\StringFileInfo\\041104b0\\ProductVersion=2, 3\n");
    EXPECT_STREQ(getVersionText(), "Ver.:2, 3") << "retried until built";
    // The block changes after a text was built, and the built text must stay as it was.
    write("\\VarFileInfo\\Translation=0411 04b0\n\\StringFileInfo\\041104b0\\ProductVersion=4\n");
    EXPECT_STREQ(getVersionText(), "Ver.:2, 3") << "built once, kept";

    setVersionBlockPathForTests(":/corvane/version_block.txt");
}

}  // namespace
