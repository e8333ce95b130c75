// Takes a MIDI byte stream apart into its channel messages, as a MIDI 1.0
// receiver does: running status, real-time bytes anywhere (even inside a
// message), System Exclusive of any length skipped, and a message cut short
// by the next status byte dropped. Whatever the bytes, each costs a few
// comparisons and nothing is kept but the message being read, so a reader
// can sit on an audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv7
{

// A complete channel message: its status byte (0x80 to 0xEF, the channel in
// the low four bits) and its data bytes (data2 is 0 for one-byte messages).
struct ChannelMessage
{
    std::uint8_t status, data1, data2;

    int kind() const noexcept { return status & 0xf0; }
};

class MidiStreamReader
{
public:
    // Calls onMessage with each channel message the bytes complete.
    template <typename OnMessage>
    void read (const std::uint8_t* bytes, std::size_t size, OnMessage&& onMessage) noexcept
    {
        for (std::size_t i = 0; i < size; ++i)
            if (take (bytes[i]))
                onMessage (ChannelMessage{ status, data[0], data[1] });
    }

private:
    // True when the byte completes a channel message.
    bool take (std::uint8_t byte) noexcept
    {
        // Real-time messages may come between any two bytes and change nothing.
        if (byte >= 0xf8)
            return false;

        if (byte >= 0x80)
        {
            // A channel status starts a message and stays the running status;
            // System Exclusive and the system common messages cancel it, and
            // their bytes up to the next status are skipped.
            status = byte < 0xf0 ? byte : 0;
            needed = status == 0 ? 0 : ((status & 0xe0) == 0xc0 ? 1 : 2);
            received = 0;
            return false;
        }

        if (status == 0)
            return false;

        data[received++] = byte;

        if (received < needed)
            return false;

        if (needed == 1)
            data[1] = 0;

        received = 0;
        return true;
    }

    std::uint8_t status = 0; // the running status, or 0 for none
    int needed = 0, received = 0;
    std::uint8_t data[2]{};
};

} // namespace kv7
