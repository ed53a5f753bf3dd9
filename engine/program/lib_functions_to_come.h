// The catalogued lib functions that have no handler yet. A job that calls
// one ends with "lib function NAME (...) not implemented". Whoever binds one
// takes it off this list; the binding test fails while a bound function is
// still listed or an unbound one is missing here.
#pragma once

#include <string_view>

namespace engine {

inline constexpr std::string_view kLibFunctionsToCome[] = {
    // The wide font writer.
    "PutWideChar",
    // The serial port and the packet link.
    "ComGetByte",
    "ComPutByte",
    "ComPutString",
    "IsLinkReady",
    "ReceivePacket",
    "SendPacket",
    "SendText",
    "PrepareComPort",
    "SendData",
    "SetComParams",
    "SetComSwitch",
    "SetComMode",
    "SetComOption6",
    "GetComOption6",
    "SetComLine2",
    "GetComLine1",
    "SetComLine1",
    "GetComLine2",
};

}  // namespace engine
