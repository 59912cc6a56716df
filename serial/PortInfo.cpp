#include "serial/PortInfo.h"

namespace {

std::string Hex4(uint16_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(4, '0');
    // Fills from the last digit back, low four bits first, so leading zeros stay: 0x403 gives
    // "0403".
    for (int i = 3; i >= 0; --i) {
        text[static_cast<size_t>(i)] = digits[value & 0xF];
        value = static_cast<uint16_t>(value >> 4);
    }
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string UsbIdText(const TPortInfo& info)
{
    if (!info.HasUsbIds) return std::string();
    return Hex4(info.VendorId) + ":" + Hex4(info.ProductId);
}

std::string DescribeKind(const TPortInfo& info)
{
    switch (info.Kind) {
    case TPortKind::Usb: {
        // Many devices repeat their maker in the product name.
        if (!info.Manufacturer.empty() && !info.Product.empty())
            return StartsWith(info.Product, info.Manufacturer) ? info.Product : info.Manufacturer + " " + info.Product;
        if (!info.Product.empty()) return info.Product;
        if (!info.Manufacturer.empty()) return info.Manufacturer;
        if (info.HasUsbIds) return "USB " + UsbIdText(info);
        return "USB";
    }
    case TPortKind::OnBoard: return "on-board UART";
    case TPortKind::NoUart: return "no UART behind it";
    case TPortKind::PseudoTerminal: return "pseudo-terminal";
    case TPortKind::Other: return !info.Driver.empty() ? info.Driver : info.DeviceName;
    case TPortKind::Network:
        if (info.Driver == "rfc2217") return NetProtocolText(TNetProtocol::Rfc2217);
        if (info.Driver == "tcp") return NetProtocolText(TNetProtocol::Tcp);
        return "network port, address not valid";
    case TPortKind::Unknown: break;
    }
    return std::string();
}

TPortInfo InspectNetDevice(const std::string& url)
{
    TPortInfo info;
    info.Name = url;
    info.Path = url;
    info.Kind = TPortKind::Network;
    TNetAddress address;
    std::string error;
    if (ParseNetAddress(url, address, error))
        info.Driver = address.Protocol == TNetProtocol::Rfc2217 ? "rfc2217" : "tcp";
    info.NetState = NetDeviceState(url);
    info.Present = info.NetState == TNetState::Connected || info.NetState == TNetState::Reachable;
    return info;
}

std::string DescribeDevicePath(const std::string& path, const TPortInfo& info)
{
    // A slot without a UART exists as a node but nothing answers behind it:
    // calling it present would mislead.
    if (info.Kind == TPortKind::NoUart) return path + " (" + DescribeKind(info) + ")";
    // A network port is never "missing": what is known is how it answered.
    if (info.Kind == TPortKind::Network)
        return path + " (" + DescribeKind(info) + ", " + NetStateText(info.NetState) + ")";
    if (!info.Present) return path + " (missing)";
    const std::string kind = DescribeKind(info);
    return path + (kind.empty() ? " (present)" : " (" + kind + ", present)");
}

bool PortNameLess(const std::string& a, const std::string& b)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t iEnd = i;
            size_t jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
            // Without leading zeros, the longer run is the larger number.
            size_t iStart = i;
            size_t jStart = j;
            while (iStart + 1 < iEnd && a[iStart] == '0') ++iStart;
            while (jStart + 1 < jEnd && b[jStart] == '0') ++jStart;
            const std::string x = a.substr(iStart, iEnd - iStart);
            const std::string y = b.substr(jStart, jEnd - jStart);
            // Compares the runs as text, so a number of any length cannot overflow. For ttyS2 and
            // ttyS10 the runs are "2" and "10": one digit against two, so ttyS2 comes first.
            if (x.size() != y.size()) return x.size() < y.size();
            // With equal lengths, text order is also numeric order.
            if (x != y) return x < y;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one name is used up here, so the one with nothing left comes first: "COM" before
    // "COM1".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // "COM01" sorts before "COM1". Identical names give false, which sorting needs.
    return a < b;  // equal but for leading zeros: any fixed order
}
