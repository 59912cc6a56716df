#include "serial/LineSettings.h"

#include <algorithm>

std::string UnsupportedSetting(const TDCB& dcb)
{
    const uint32_t dtr = dcb.Flags & dcbDtrControlMask;
    const uint32_t rts = dcb.Flags & dcbRtsControlMask;
    const struct {
        bool Set;
        const char* Name;
    } unsupported[] = {
        {(dcb.Flags & dcbOutxDsrFlow) != 0, "DSR flow control"},
        {(dcb.Flags & dcbDsrSensitivity) != 0, "DSR sensitivity"},
        {(dcb.Flags & dcbErrorChar) != 0, "error character"},
        {(dcb.Flags & dcbNull) != 0, "null stripping"},
        {(dcb.Flags & dcbAbortOnError) != 0, "abort on error"},
        {dtr == dcbDtrControlHandshake, "DTR handshake"},
        {rts == dcbRtsControlToggle, "RTS toggle"},
    };
    for (const auto& flag : unsupported)
        if (flag.Set) return flag.Name;
    return std::string();
}

uint32_t CommBitsPerChar(const TDCB& dcb)
{
    const uint32_t data = dcb.ByteSize >= 5 && dcb.ByteSize <= 8 ? dcb.ByteSize : 8;
    return 1u + data + (dcb.Parity != parityNone ? 1u : 0u) + (dcb.StopBits != stopOne ? 2u : 1u);
}

uint32_t CommBytesPerWindow(uint32_t bitRate, uint32_t bitsPerChar, uint32_t windowMs)
{
    const uint64_t bytes = uint64_t{bitRate} * windowMs / 1000 / std::max<uint32_t>(bitsPerChar, 1);
    return static_cast<uint32_t>(std::clamp<uint64_t>(bytes, 1, UINT32_MAX));
}

bool CommHardwareFlow(const TDCB& dcb)
{
    return (dcb.Flags & dcbOutxCtsFlow) != 0 || (dcb.Flags & dcbRtsControlMask) == dcbRtsControlHandshake;
}
