#pragma once
// Hex text of stream data as clients write and read it: two hex digits per
// byte, lowercase when we produce it.
#include "messenger/network.h"

#include <string>
#include <string_view>

namespace messenger {

// False (and `out` unspecified) for an odd length or a character that is not
// a hex digit; either case of the letters is accepted.
bool decodeHex(std::string_view text, Bytes& out);
void encodeHex(const Bytes& data, std::string& out);

}  // namespace messenger
