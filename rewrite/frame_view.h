#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rewrite {

// The one door through which frame bytes are read and written. A frame from the
// peer or the LAN is untrusted: every access names its offset and width and is
// checked against the frame's real length. A read outside the frame yields 0 and
// a write outside it does nothing, so callers check `has` for a whole header
// once and then read its fields plainly. Multi-byte fields are big-endian
// (network order) and may sit at any alignment.
class ConstFrameView {
public:
    ConstFrameView(const std::uint8_t* data, std::size_t length) : data_(data), length_(data ? length : 0) {}

    std::size_t length() const { return length_; }

    // True when the `count` bytes at `offset` lie inside the frame.
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= length_ && count <= length_ - offset;
    }

    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? data_[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const
    {
        if (!has(offset, 2))
            return 0;
        return static_cast<std::uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    }
    std::uint32_t u32(std::size_t offset) const
    {
        if (!has(offset, 4))
            return 0;
        return std::uint32_t{data_[offset]} << 24 | std::uint32_t{data_[offset + 1]} << 16 |
               std::uint32_t{data_[offset + 2]} << 8 | data_[offset + 3];
    }

    // An IPv4 address as it stands in the frame (network byte order), the form
    // in which the bridge holds its addresses.
    std::uint32_t address(std::size_t offset) const
    {
        std::uint32_t value = 0;
        if (has(offset, 4))
            std::memcpy(&value, data_ + offset, 4);
        return value;
    }

    // The `count` bytes at `offset`, or null when they do not all lie inside.
    const std::uint8_t* bytes(std::size_t offset, std::size_t count) const
    {
        return has(offset, count) ? data_ + offset : nullptr;
    }

protected:
    const std::uint8_t* data_;
    std::size_t length_;
};

class FrameView : public ConstFrameView {
public:
    FrameView(std::uint8_t* data, std::size_t length) : ConstFrameView(data, length) {}

    void setU8(std::size_t offset, std::uint8_t value)
    {
        if (has(offset, 1))
            mutableData()[offset] = value;
    }
    void setU16(std::size_t offset, std::uint16_t value)
    {
        if (!has(offset, 2))
            return;
        mutableData()[offset] = static_cast<std::uint8_t>(value >> 8);
        mutableData()[offset + 1] = static_cast<std::uint8_t>(value);
    }
    void setU32(std::size_t offset, std::uint32_t value)
    {
        if (!has(offset, 4))
            return;
        for (int i = 0; i < 4; ++i)
            mutableData()[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    void setAddress(std::size_t offset, std::uint32_t networkOrder)
    {
        if (has(offset, 4))
            std::memcpy(mutableData() + offset, &networkOrder, 4);
    }

private:
    std::uint8_t* mutableData() { return const_cast<std::uint8_t*>(data_); }
};

}  // namespace rewrite
