#pragma once
// The telnet side of an rfc2217:// port, without any I/O: the receive parser
// that separates the data from the telnet commands (RFC 854, 855), the
// option negotiation a client needs (binary transmission both ways,
// suppress-go-ahead, and COM-PORT-OPTION, RFC 2217), and the encoding of
// what goes out. The network driver feeds it what the socket delivers and
// sends what it asks to send.
//
// On the wire every 0xFF data byte is doubled (IAC IAC); a single IAC starts
// a command. What the parser passes on as data is exactly the server's data:
// IAC IAC becomes one 0xFF, and no byte of a command, a negotiation or a
// subnegotiation ever reaches the data, whatever the server sends and
// however the stream is split into reads. Binary transmission is asked for
// in both directions and the data is never translated (no CR NUL handling):
// a serial line carries bytes, not text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Telnet {
constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;

constexpr uint8_t OptBinary = 0;
constexpr uint8_t OptSuppressGoAhead = 3;
constexpr uint8_t OptComPort = 44;
}  // namespace Telnet

// COM-PORT-OPTION commands as the client sends them; the server answers each
// with the same command plus ComPortServerOffset.
namespace ComPort {
constexpr uint8_t Signature = 0;
constexpr uint8_t SetBaudRate = 1;
constexpr uint8_t SetDataSize = 2;
constexpr uint8_t SetParity = 3;
constexpr uint8_t SetStopSize = 4;
constexpr uint8_t SetControl = 5;
constexpr uint8_t NotifyLineState = 6;
constexpr uint8_t NotifyModemState = 7;
constexpr uint8_t FlowControlSuspend = 8;
constexpr uint8_t FlowControlResume = 9;
constexpr uint8_t SetLineStateMask = 10;
constexpr uint8_t SetModemStateMask = 11;
constexpr uint8_t PurgeData = 12;
constexpr uint8_t CommandCount = 13;
constexpr uint8_t ServerOffset = 100;

// SET-PARITY values.
constexpr uint8_t ParityNone = 1;
constexpr uint8_t ParityOdd = 2;
constexpr uint8_t ParityEven = 3;
constexpr uint8_t ParityMark = 4;
constexpr uint8_t ParitySpace = 5;
// SET-STOPSIZE values.
constexpr uint8_t StopOne = 1;
constexpr uint8_t StopTwo = 2;
constexpr uint8_t StopOneAndHalf = 3;
// SET-CONTROL values. One command carries several settings (outbound flow
// control, break, DTR, RTS, inbound flow control); the server answers each
// with the value it applied, which tells which setting the answer is about.
constexpr uint8_t FlowRequest = 0;
constexpr uint8_t FlowNone = 1;
constexpr uint8_t FlowXonXoff = 2;
constexpr uint8_t FlowHardware = 3;
constexpr uint8_t BreakRequest = 4;
constexpr uint8_t BreakOn = 5;
constexpr uint8_t BreakOff = 6;
constexpr uint8_t DtrRequest = 7;
constexpr uint8_t DtrOn = 8;
constexpr uint8_t DtrOff = 9;
constexpr uint8_t RtsRequest = 10;
constexpr uint8_t RtsOn = 11;
constexpr uint8_t RtsOff = 12;
constexpr uint8_t InFlowRequest = 13;
constexpr uint8_t InFlowNone = 14;
constexpr uint8_t InFlowXonXoff = 15;
constexpr uint8_t InFlowHardware = 16;
constexpr uint8_t FlowDcd = 17;  // outbound, like 1-3
constexpr uint8_t InFlowDtr = 18;  // inbound, like 14-16
constexpr uint8_t FlowDsr = 19;  // outbound, like 1-3

// The setting a SET-CONTROL value is about.
enum class TControl { OutboundFlow, Break, Dtr, Rts, InboundFlow };
constexpr size_t ControlCount = 5;
// False for a value RFC 2217 does not define.
bool ControlOf(uint8_t value, TControl& control);
// PURGE-DATA values: the server's buffer of what the device received (on
// its way to us), of what we sent (on its way to the device), or both.
constexpr uint8_t PurgeReceived = 1;
constexpr uint8_t PurgeToSend = 2;
// NOTIFY-LINESTATE bits.
constexpr uint8_t LineOverrun = 0x02;
constexpr uint8_t LineParity = 0x04;
constexpr uint8_t LineFraming = 0x08;
constexpr uint8_t LineBreak = 0x10;
}  // namespace ComPort

// A network port's bit rate as the server reports it may differ from the one
// asked for by this much, in percent either way: the same tolerance as a
// local port's read-back (a UART samples each bit in its middle; 3 % on one
// end leaves the rest of the half bit for the other).
constexpr uint32_t kNetRateTolerancePercent = 3;

// Appends `size` data bytes to `wire`, every 0xFF doubled.
void TelnetEscape(const uint8_t* data, size_t size, std::vector<uint8_t>& wire);

// IAC SB COM-PORT-OPTION `command` `value...` IAC SE, the value escaped.
void AppendComPortCommand(std::vector<uint8_t>& wire, uint8_t command, const std::vector<uint8_t>& value);
// The same with a one-byte value, or a four-byte value in network order
// (SET-BAUDRATE).
void AppendComPortCommand(std::vector<uint8_t>& wire, uint8_t command, uint8_t value);
void AppendComPortBaudRate(std::vector<uint8_t>& wire, uint32_t bitRate);

// What the parser reports besides data.
class TTelnetEvents {
public:
    virtual ~TTelnetEvents() = default;
    // IAC WILL/WONT/DO/DONT option.
    virtual void OnNegotiation(uint8_t verb, uint8_t option) = 0;
    // IAC SB option data... IAC SE, with IAC IAC inside undone. An overlong
    // one (more than kMaxSubnegotiation bytes) is dropped whole.
    virtual void OnSubnegotiation(uint8_t option, const uint8_t* data, size_t size) = 0;
};

// The byte-level receive parser. Keeps its state between calls, so a command
// may be split across reads anywhere.
class TTelnetParser {
public:
    static constexpr size_t kMaxSubnegotiation = 64;

    // Decodes `size` bytes from the wire. The data among them goes to `out`,
    // which has room for `size` bytes; returns how many. Commands go to
    // `events`. Any command byte the protocol does not define (IAC followed
    // by a byte below SE, an interrupted subnegotiation) is dropped, never
    // taken as data.
    size_t Feed(const uint8_t* in, size_t size, uint8_t* out, TTelnetEvents& events);

private:
    enum class State { Data, Iac, Option, SubOption, Sub, SubIac };
    State FState = State::Data;
    uint8_t FVerb = 0;
    uint8_t FSubOption = 0;
    bool FSubOverflow = false;
    std::vector<uint8_t> FSub;
};

// The client's side of one telnet session with a serial port server.
class TRfc2217Session : private TTelnetEvents {
public:
    TRfc2217Session();

    // What the client asks for at the start: to send COM-PORT-OPTION
    // commands, binary transmission both ways, no go-ahead. Appended to `send`.
    void Start(std::vector<uint8_t>& send);

    // Decodes bytes from the server: the data goes to `out` (room for `size`
    // bytes), the count is returned; answers the server is owed (refusals of
    // options not supported here, agreements) are appended to `send`.
    size_t Receive(const uint8_t* in, size_t size, uint8_t* out, std::vector<uint8_t>& send);

    enum class TAgreement { Pending, Agreed, Refused };
    // Whether the server takes COM-PORT-OPTION commands.
    TAgreement ComPort() const { return FComPort; }

    // The server's answers to one command (1..12): how many came, and the
    // value of the latest (SET-BAUDRATE's four bytes, else one byte).
    // SET-CONTROL's are kept per setting, since a client sends it for
    // several at once (flow control, DTR, RTS) and each is answered:
    // Answer(SetControl) is the outbound flow control's, ControlAnswer any
    // setting's. An answer with a value RFC 2217 does not define is dropped.
    struct TAnswer {
        uint32_t Count = 0;
        uint32_t Value = 0;
    };
    const TAnswer& Answer(uint8_t command) const;
    const TAnswer& ControlAnswer(ComPort::TControl control) const;

    // The modem lines as the server last notified them (CTS 0x10, DSR 0x20,
    // RI 0x40, DCD 0x80: the same bits as the status mask), if it did.
    bool HasModemState() const { return FHasModemState; }
    uint8_t ModemState() const { return FModemState; }
    // Line-error bits (ComPort::Line*) notified since the last call.
    uint8_t TakeLineErrors();
    // The server asked us to hold what we send (FLOWCONTROL-SUSPEND) and has
    // not resumed yet.
    bool Suspended() const { return FSuspended; }

private:
    void OnNegotiation(uint8_t verb, uint8_t option) override;
    void OnSubnegotiation(uint8_t option, const uint8_t* data, size_t size) override;
    void Ask(uint8_t verb, uint8_t option, std::vector<uint8_t>& send);

    TTelnetParser FParser;
    std::vector<uint8_t>* FSend = nullptr;  // during Receive
    // Per option: enabled on our side (we WILL) / on the server's (it WILL),
    // and a request of ours not answered yet.
    bool FUs[256] = {};
    bool FHim[256] = {};
    bool FUsAsked[256] = {};
    bool FHimAsked[256] = {};
    TAgreement FComPort = TAgreement::Pending;
    TAnswer FAnswers[ComPort::CommandCount];  // SET-CONTROL's aside
    TAnswer FControlAnswers[ComPort::ControlCount];
    bool FHasModemState = false;
    uint8_t FModemState = 0;
    uint8_t FLineErrors = 0;
    bool FSuspended = false;
};
