#include "cli/TapPorts.h"

#include "recordings/TapTiming.h"

#include <algorithm>

namespace {

bool Digits(const std::string& text, uint64_t max, uint64_t& value)
{
    if (text.empty() || text.size() > 10) return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > max) return false;
    value = result;
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

}  // namespace

bool ParseTapPortSetting(const std::string& text, bool named, TTapPortSetting& setting, std::string& error)
{
    setting = TTapPortSetting{};
    std::string rest = text;
    const size_t eq = rest.find('=');
    if (named && eq != std::string::npos && ValidStreamName(std::string_view(rest).substr(0, eq))) {
        setting.Stream = rest.substr(0, eq);
        rest = rest.substr(eq + 1);
    }
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::vector<std::string> parts = Split(rest.substr(at + 1), ',');
        uint64_t number = 0;
        const auto bad = [&] {
            error = "a line is @RATE or @RATE,DATA,PARITY,STOP (@19200,8,E,1)";
            return false;
        };
        if (parts.size() != 1 && parts.size() != 4) return bad();
        if (!Digits(parts[0], UINT32_MAX, number) || number == 0) return bad();
        setting.BitRate = static_cast<uint32_t>(number);
        if (parts.size() == 4) {
            if (!Digits(parts[1], 8, number) || number < 5) return bad();
            setting.DataBits = static_cast<uint16_t>(number);
            const std::string parity = parts[2];
            if (parity == "N" || parity == "n")
                setting.Parity = 0;
            else if (parity == "O" || parity == "o")
                setting.Parity = 1;
            else if (parity == "E" || parity == "e")
                setting.Parity = 2;
            else
                return bad();
            if (parts[3] == "1")
                setting.StopBits = 0;
            else if (parts[3] == "1.5")
                setting.StopBits = 1;
            else if (parts[3] == "2")
                setting.StopBits = 2;
            else
                return bad();
        }
        rest = rest.substr(0, at);
    }
    if (rest.empty()) {
        error = "no port given";
        return false;
    }
    uint64_t number = 0;
    if (Digits(rest, 65535, number)) {
        if (number == 0) {
            error = "port numbers are 1 to 65535";
            return false;
        }
        setting.PortNbr = static_cast<uint16_t>(number);
    }
    setting.Port = rest;
    return true;
}

std::vector<std::string> TapListenStreams(const std::vector<std::string>& listen)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < listen.size(); ++i) {
        TTapPortSetting setting;
        std::string error;
        ParseTapPortSetting(listen[i], true, setting, error);
        names.push_back(setting.Stream.empty() ? "p" + std::to_string(i + 1) : setting.Stream);
    }
    return names;
}

std::string TapStreamNamesProblem(const std::vector<std::string>& listen)
{
    const std::vector<std::string> names = TapListenStreams(listen);
    for (size_t i = 0; i < names.size(); ++i)
        if (std::count(names.begin(), names.end(), names[i]) > 1)
            return "the stream name " + names[i] + " is given twice (--listen)";
    return {};
}
