#pragma once
#include <string>
#include <string_view>

// Texts are UTF-8 inside the program, but the limits the user sees are
// counted as the Japanese code page counts them: an ASCII or half-width
// katakana character takes one byte, any other character two.

// Length of a UTF-8 text in code-page-932 bytes.
int cp932Length(std::string_view utf8);

// The longest leading part of the text that fits in maxBytes code-page-932
// bytes; never splits a character.
std::string cp932Prefix(std::string_view utf8, int maxBytes);
