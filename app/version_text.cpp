/*
 * Builds the "Ver.:" text from a text resource laid out like a version resource. It first finds
 * the Translation entry, turns its language and code page into an eight-digit hex key, then looks
 * up the ProductVersion stored under that key. The result is cached in a fixed buffer after the
 * first success. A failure returns empty text and lets the next call try again.
 */
#include "app/version_text.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// The returned pointer always points into this buffer, so callers see it change if the text is
// built again.
char versionText[256];
bool versionTextBuilt = false;
QString blockPath = QStringLiteral(":/corvane/version_block.txt");

// The block holds one "\path\to\value=value" line per entry, like the
// version resource it stands for.
std::optional<QString> queryValue(const QByteArray& block, const QString& subBlock)
{
    // Each line is split at its first '='; a line with nothing before the '=' is skipped. The
    // first matching key wins.
    const QStringList lines = QString::fromUtf8(block).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == subBlock)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

}  // namespace

// Also clears the cache, so the next call reads the new path.
void setVersionBlockPathForTests(const char* path)
{
    blockPath = QString::fromUtf8(path);
    versionTextBuilt = false;
}

const char* getVersionText()
{
    // The cache is set only after a full success.
    if (versionTextBuilt)
        return versionText;
    std::memset(versionText, 0, sizeof versionText);

    QFile file(blockPath);
    if (!file.open(QIODevice::ReadOnly))
        return versionText;
    const QByteArray block = file.readAll();

    const auto translation = queryValue(block, QStringLiteral("\\VarFileInfo\\Translation"));
    if (!translation)
        return versionText;
    // The Translation value is two hex numbers separated by blanks. A missing or non-hex part
    // makes the whole text empty.
    const QStringList parts = translation->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool languageOk = false, codePageOk = false;
    const unsigned language = parts.value(0).toUInt(&languageOk, 16);
    const unsigned codePage = parts.value(1).toUInt(&codePageOk, 16);
    if (!languageOk || !codePageOk)
        return versionText;

    char translationKey[16];
    // Each half is cut to 16 bits and padded to four digits, so "409 4b0" gives the key
    // "040904b0".
    std::snprintf(translationKey, sizeof translationKey, "%04x%04x", language & 0xFFFF, codePage & 0xFFFF);
    const auto product = queryValue(
        block, QStringLiteral("\\StringFileInfo\\%1\\ProductVersion").arg(QLatin1String(translationKey)));
    // A translation without a product version leaves the text empty.
    if (!product)
        return versionText;
    // A version longer than the buffer is cut short, and the result always ends with a terminator.
    std::snprintf(versionText, sizeof versionText, "Ver.:%s", product->toUtf8().constData());
    versionTextBuilt = true;
    return versionText;
}
