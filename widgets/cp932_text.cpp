#include "widgets/cp932_text.h"

namespace {

// Length in bytes of the UTF-8 sequence that starts with lead; a stray
// continuation or invalid byte counts as one character of its own.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

int cp932Width(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character[0]);
    if (lead < 0x80)
        return 1;
    // Half-width katakana U+FF61..U+FF9F: EF BD A1..EF BD BF, EF BE 80..EF BE 9F.
    if (character.size() == 3 && lead == 0xEF) {
        const auto second = static_cast<unsigned char>(character[1]);
        const auto third = static_cast<unsigned char>(character[2]);
        if ((second == 0xBD && third >= 0xA1) || (second == 0xBE && third <= 0x9F))
            return 1;
    }
    return 2;
}

template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        if (length > text.size() - at)
            length = text.size() - at;
        if (!visit(at, text.substr(at, length)))
            return;
        at += length;
    }
}

}  // namespace

int cp932Length(std::string_view utf8)
{
    int bytes = 0;
    forEachCharacter(utf8, [&](std::size_t, std::string_view character) {
        bytes += cp932Width(character);
        return true;
    });
    return bytes;
}

std::string cp932Prefix(std::string_view utf8, int maxBytes)
{
    int bytes = 0;
    std::size_t end = 0;
    forEachCharacter(utf8, [&](std::size_t at, std::string_view character) {
        bytes += cp932Width(character);
        if (bytes > maxBytes)
            return false;
        end = at + character.size();
        return true;
    });
    return std::string(utf8.substr(0, end));
}
