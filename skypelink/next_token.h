#pragma once
#include <cstddef>

// Takes the next word of a NUL-terminated text: skips white space, then copies
// characters to `out` until white space, the end of the text, or the ending
// character, which is `delimiter` when given (other punctuation then belongs to
// the word) and otherwise any ASCII punctuation. Only the ending character is
// consumed. Returns the position after it, or null when the word ran to the end
// of the text (also for a null text). `out` always ends with a NUL; a word
// longer than `outSize` - 1 is cut there, and the rest of it is still consumed.
const char* nextToken(const char* text, char* out, std::size_t outSize, char delimiter = '\0');
