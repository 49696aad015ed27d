// What listing the serial ports does alike on both systems: the source in
// force and the order of the names.

#include "platform/serial_ports.h"

#include <cctype>
#include <cstddef>
#include <tuple>

namespace platform {

namespace {

// A name split where its trailing number begins: "ttyUSB" and 10.
std::tuple<std::string, std::size_t, std::string> NameParts(const std::string& name)
{
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::string number = name.substr(digits);
    // Leading zeros aside, a longer number is a larger one.
    const std::size_t significant = number.find_first_not_of('0');
    const std::string value = significant == std::string::npos ? std::string() : number.substr(significant);
    return {name.substr(0, digits), value.size(), value};
}

std::string& SourceInForce()
{
    static std::string source;
    return source;
}

} // namespace

std::vector<SerialPortInfo> ListSerialPorts() { return ListSerialPortsAt(SerialPortSourceInForce()); }

std::string SerialPortSourceInForce()
{
    const std::string& source = SourceInForce();
    return source.empty() ? SystemSerialPortSource() : source;
}

void SetSerialPortSource(const std::string& source) { SourceInForce() = source; }

bool ComesBefore(const std::string& a, const std::string& b)
{
    const auto partsA = NameParts(a);
    const auto partsB = NameParts(b);
    if (partsA != partsB) return partsA < partsB;
    return a < b;
}

} // namespace platform
