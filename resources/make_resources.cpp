// Writes the program's sounds and icon into the folder given as argument:
// four WAVE files (PCM, 2 channels, 11,025 samples per second, 8 bits) and the
// application icon as PNG. They are made here rather than kept as binaries.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The sample rate is used both in the header and as the time base of every note.
constexpr int kRate = 11025;
constexpr int kChannels = 2;

struct Note {
    double frequency;  // Hz; 0 is a rest
    double seconds;
};

// Writes the least significant byte first, as every WAVE header field needs.
void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A melody of soft bell-like notes, padded with silence to the total length.
std::vector<std::uint8_t> render(const std::vector<Note>& melody, double totalSeconds)
{
    // The frame count is truncated: 4.1 seconds give 45,202 frames.
    const int frames = static_cast<int>(totalSeconds * kRate);
    std::vector<double> mono(frames, 0.0);
    int at = 0;
    // Notes follow each other from `at`. A rest writes nothing but still moves `at` on, so each
    // sample belongs to at most one note.
    for (const Note& note : melody) {
        const int length = static_cast<int>(note.seconds * kRate);
        // Samples past the total length are dropped, so a melody longer than the sound is cut off.
        for (int i = 0; i < length && at + i < frames; ++i) {
            if (note.frequency <= 0)
                continue;
            const double t = static_cast<double>(i) / kRate;
            // The volume rises linearly over the first 10 ms and then falls to e^-3, about 5
            // percent, by the end of the note.
            const double attack = std::min(1.0, t / 0.01);
            const double decay = std::exp(-3.0 * t / note.seconds);
            // The fundamental plus its octave at 0.3 reaches at most 0.55 times 1.3, about 0.72,
            // before clipping.
            const double tone = std::sin(2 * M_PI * note.frequency * t)
                                + 0.3 * std::sin(2 * M_PI * 2 * note.frequency * t);
            mono[at + i] += 0.55 * attack * decay * tone;
        }
        at += length;
    }

    std::vector<std::uint8_t> wave;
    // There is one byte per sample and channel, so 45,202 frames make 90,404 data bytes.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames) * kChannels;
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk
    // and the 8-byte data header, which add up to 36.
    putLittle(wave, 36 + dataBytes, 4);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLittle(wave, 16, 4);
    putLittle(wave, 1, 2);  // PCM
    putLittle(wave, kChannels, 2);
    putLittle(wave, kRate, 4);
    putLittle(wave, kRate * kChannels, 4);  // bytes per second
    putLittle(wave, kChannels, 2);          // block align
    putLittle(wave, 8, 2);                  // bits per sample
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    putLittle(wave, dataBytes, 4);
    for (double sample : mono) {
        const double clipped = std::max(-1.0, std::min(1.0, sample));
        // 8-bit PCM is unsigned and centred on 128: -1 maps to 1, 0 to 128 and 1 to 255.
        const auto value = static_cast<std::uint8_t>(std::lround(128 + 127 * clipped));
        for (int c = 0; c < kChannels; ++c)
            wave.push_back(value);
    }
    return wave;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked as well, since buffered bytes may fail to reach the file only at that
    // point.
    return std::fclose(file) == 0 && ok;
}

// An orange tile with a dark gate and a green lamp.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are drawn on a 64-unit grid and then scaled, so at 16 pixels each unit is a quarter
    // pixel.
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(253, 140, 2));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRect(QRectF(14, 22, 8, 32));
    painter.drawRect(QRectF(42, 22, 8, 32));
    painter.drawRect(QRectF(10, 14, 44, 7));
    painter.setBrush(QColor(0, 250, 0));
    painter.drawEllipse(QRectF(27, 34, 10, 10));
    return image;
}

}  // namespace

// Exits with 2 on wrong usage, with 1 at the first file it cannot write, and with 0 once all four
// sounds and four icons are written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        std::vector<Note> melody;
        double seconds;
    } sounds[] = {
        {"102.wav", {{523.3, 0.3}, {659.3, 0.3}, {784.0, 0.3}, {1046.5, 1.6}}, 4.1},   // GATE opened
        {"103.wav", {{1046.5, 0.4}, {784.0, 0.4}, {659.3, 0.4}, {523.3, 2.4}}, 6.1},   // GATE closed
        {"104.wav", {{880.0, 0.25}, {1174.7, 1.2}}, 4.0},                              // ready
        {"106.wav", {{311.1, 0.35}, {0, 0.1}, {311.1, 0.35}, {233.1, 1.4}}, 4.8},      // not ready
    };
    for (const auto& sound : sounds) {
        if (!writeFile(dir + "/" + sound.name, render(sound.melody, sound.seconds))) {
            std::fprintf(stderr, "make_resources: cannot write %s\n", sound.name);
            return 1;
        }
    }
    for (int size : {16, 32, 48, 256}) {
        const std::string path = dir + "/corvane-" + std::to_string(size) + ".png";
        // QImage picks the PNG format from the file name's suffix.
        if (!drawIcon(size).save(QString::fromStdString(path))) {
            std::fprintf(stderr, "make_resources: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
