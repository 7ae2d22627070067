// The four embedded sounds in the format the program promises.
#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>

namespace {

// Reads `size` bytes starting at `at` as a little-endian unsigned number, shifting in from the
// highest byte down; e.g. bytes 0x11 0x2B at offset 24 give 0x2B11 = 11025. It does no bounds
// check, so callers must have checked the length first.
std::uint32_t little(const QByteArray& bytes, int at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

TEST(SoundResources, PcmStereo11025Hz8BitOfTheGivenLengths)
{
    const struct {
        int resource;
        double seconds;
    } sounds[] = {{102, 4.1}, {103, 6.1}, {104, 4.0}, {106, 4.8}};
    for (const auto& sound : sounds) {
        QFile file(QStringLiteral(":/corvane/%1.wav").arg(sound.resource));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sound.resource;
        const QByteArray wave = file.readAll();
        // Every fixed offset read below lies inside the first 44 bytes, so this check keeps
        // `little` and `mid` within the file.
        ASSERT_GE(wave.size(), 44) << sound.resource;
        EXPECT_EQ(wave.mid(0, 4), QByteArray("RIFF"));
        EXPECT_EQ(wave.mid(8, 8), QByteArray("WAVEfmt "));
        EXPECT_EQ(little(wave, 20, 2), 1u) << "PCM";
        EXPECT_EQ(little(wave, 22, 2), 2u) << "channels";
        EXPECT_EQ(little(wave, 24, 4), 11025u) << "sample rate";
        EXPECT_EQ(little(wave, 34, 2), 8u) << "bits per sample";
        EXPECT_EQ(wave.mid(36, 4), QByteArray("data"));
        const std::uint32_t dataBytes = little(wave, 40, 4);
        // The data chunk must start right after the 44-byte header and run to the end of the file,
        // so nothing may follow it.
        EXPECT_EQ(dataBytes + 44, static_cast<std::uint32_t>(wave.size()));
        // Stereo 8-bit means 2 bytes per sample frame, so seconds = bytes / 22050; e.g. 90405 data
        // bytes give 4.1 s.
        EXPECT_NEAR(dataBytes / (11025.0 * 2), sound.seconds, 0.05) << sound.resource;
        // Audible: unsigned 8-bit samples swing well away from the 128 centre.
        int loudest = 0;
        for (int i = 44; i < wave.size(); ++i)
            loudest = std::max(loudest, std::abs(static_cast<std::uint8_t>(wave[i]) - 128));
        EXPECT_GT(loudest, 40) << sound.resource;
    }
}

}  // namespace
