#include "serial/Rfc2217.h"

using namespace Telnet;

void TelnetEscape(const uint8_t* data, size_t size, std::vector<uint8_t>& wire)
{
    for (size_t i = 0; i < size; ++i) {
        wire.push_back(data[i]);
        if (data[i] == IAC) wire.push_back(IAC);
    }
}

void AppendComPortCommand(std::vector<uint8_t>& wire, uint8_t command, const std::vector<uint8_t>& value)
{
    const uint8_t head[] = {IAC, SB, OptComPort, command};
    wire.insert(wire.end(), head, head + sizeof head);
    // Only the value is escaped, because the framing IACs must stay single to be read as commands.
    // A mask of 255 goes out as 255 255.
    TelnetEscape(value.data(), value.size(), wire);
    wire.push_back(IAC);
    wire.push_back(SE);
}

void AppendComPortCommand(std::vector<uint8_t>& wire, uint8_t command, uint8_t value)
{
    AppendComPortCommand(wire, command, std::vector<uint8_t>{value});
}

void AppendComPortBaudRate(std::vector<uint8_t>& wire, uint32_t bitRate)
{
    // High byte first: 115200 is 0x0001C200 and is sent as 0, 1, 194, 0.
    AppendComPortCommand(wire, ComPort::SetBaudRate,
                         {static_cast<uint8_t>(bitRate >> 24), static_cast<uint8_t>(bitRate >> 16),
                          static_cast<uint8_t>(bitRate >> 8), static_cast<uint8_t>(bitRate)});
}

size_t TTelnetParser::Feed(const uint8_t* in, size_t size, uint8_t* out, TTelnetEvents& events)
{
    // Each input byte yields at most one data byte, so `n` never passes `size` and `out` cannot
    // overflow.
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = in[i];
        switch (FState) {
        case State::Data:
            if (b == IAC)
                FState = State::Iac;
            else
                out[n++] = b;
            break;
        case State::SubIac:
            if (b == IAC) {
                // A doubled IAC counts as one byte towards the limit, as it is stored once.
                if (FSub.size() < kMaxSubnegotiation)
                    FSub.push_back(b);
                else
                    FSubOverflow = true;
                FState = State::Sub;
                break;
            }
            if (b == SE) {
                if (!FSubOverflow) events.OnSubnegotiation(FSubOption, FSub.data(), FSub.size());
                FState = State::Data;
                break;
            }
            // IAC and anything but SE: the subnegotiation was cut short. It
            // is dropped, and the byte read as the command after an IAC.
            [[fallthrough]];
        case State::Iac:
            // True only when coming from Data, since SubIac has already dealt with a doubled IAC
            // above.
            if (b == IAC) {
                out[n++] = IAC;
                FState = State::Data;
            } else if (b >= WILL) {
                // 255 was taken above, so this range holds just WILL, WONT, DO and DONT (251 to
                // 254).
                FVerb = b;
                FState = State::Option;
            } else if (b == SB) {
                FState = State::SubOption;
            } else {
                // NOP, data mark, break, go-ahead and the like carry nothing
                // for a serial line; a byte below SE is no command at all.
                FState = State::Data;
            }
            break;
        case State::Option:
            events.OnNegotiation(FVerb, b);
            FState = State::Data;
            break;
        case State::SubOption:
            FSubOption = b;
            // Clearing at the start also removes what an interrupted or overlong subnegotiation
            // left behind.
            FSub.clear();
            FSubOverflow = false;
            FState = State::Sub;
            break;
        case State::Sub:
            // Everything up to IAC SE belongs to the subnegotiation, however
            // long: passing a tail on as data would corrupt the recording.
            if (b == IAC)
                FState = State::SubIac;
            else if (FSub.size() < kMaxSubnegotiation)
                FSub.push_back(b);
            else
                FSubOverflow = true;
            break;
        }
    }
    return n;
}

namespace {

// Options this client enables on its own side when asked, and on the
// server's side.
bool WeAccept(uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

// COM-PORT-OPTION is left out: the session offers it with its own WILL and waits for the server's
// DO, so a server's WILL for it is answered with DONT.
bool WeWant(uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead;
}

void Say(std::vector<uint8_t>& send, uint8_t verb, uint8_t option)
{
    send.push_back(IAC);
    send.push_back(verb);
    send.push_back(option);
}

}  // namespace

TRfc2217Session::TRfc2217Session() = default;

// Marks the request as open, so that OnNegotiation can tell the server's answer from a request of
// its own. Any verb other than WILL is handled as DO.
void TRfc2217Session::Ask(uint8_t verb, uint8_t option, std::vector<uint8_t>& send)
{
    // Never ask for what is in force already (RFC 854: no loops).
    if (verb == WILL) {
        if (FUs[option] || FUsAsked[option]) return;
        FUsAsked[option] = true;
    } else {
        if (FHim[option] || FHimAsked[option]) return;
        FHimAsked[option] = true;
    }
    Say(send, verb, option);
}

// On a new session this appends five requests of three bytes each. Calling it again adds nothing
// for options that are pending or in force.
void TRfc2217Session::Start(std::vector<uint8_t>& send)
{
    Ask(WILL, OptComPort, send);
    Ask(WILL, OptBinary, send);
    Ask(DO, OptBinary, send);
    Ask(WILL, OptSuppressGoAhead, send);
    Ask(DO, OptSuppressGoAhead, send);
}

size_t TRfc2217Session::Receive(const uint8_t* in, size_t size, uint8_t* out, std::vector<uint8_t>& send)
{
    // The parser's callbacks carry no send buffer, so it is lent to OnNegotiation through this
    // pointer. It must be set before Feed and is cleared after it, so that no pointer to the
    // caller's vector is kept.
    FSend = &send;
    const size_t n = FParser.Feed(in, size, out, *this);
    FSend = nullptr;
    return n;
}

void TRfc2217Session::OnNegotiation(uint8_t verb, uint8_t option)
{
    std::vector<uint8_t>& send = *FSend;
    switch (verb) {
    case DO:
        if (!WeAccept(option)) {
            Say(send, WONT, option);
            break;
        }
        if (!FUs[option]) {
            FUs[option] = true;
            if (!FUsAsked[option]) Say(send, WILL, option);
        }
        FUsAsked[option] = false;
        if (option == OptComPort) FComPort = TAgreement::Agreed;
        break;
    case DONT:
        if (FUs[option] && !FUsAsked[option]) Say(send, WONT, option);
        FUs[option] = false;
        FUsAsked[option] = false;
        if (option == OptComPort) FComPort = TAgreement::Refused;
        break;
    case WILL:
        if (!WeWant(option)) {
            Say(send, DONT, option);
            break;
        }
        if (!FHim[option]) {
            FHim[option] = true;
            if (!FHimAsked[option]) Say(send, DO, option);
        }
        FHimAsked[option] = false;
        break;
    case WONT:
        if (FHim[option] && !FHimAsked[option]) Say(send, DONT, option);
        FHim[option] = false;
        FHimAsked[option] = false;
        break;
    default: break;
    }
}

void TRfc2217Session::OnSubnegotiation(uint8_t option, const uint8_t* data, size_t size)
{
    if (option != OptComPort || size == 0 || data[0] < ComPort::ServerOffset) return;
    const unsigned command = data[0] - ComPort::ServerOffset;
    if (command >= ComPort::CommandCount) return;
    uint32_t value = 0;
    if (command == ComPort::SetBaudRate) {
        if (size != 5) return;
        value = (uint32_t{data[1]} << 24) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 8) | data[4];
    } else if (command == ComPort::Signature) {
        return;  // the server's name: nothing to do with it
    } else if (command == ComPort::FlowControlSuspend || command == ComPort::FlowControlResume) {
        if (size != 1) return;
        FSuspended = command == ComPort::FlowControlSuspend;
    } else {
        if (size != 2) return;
        value = data[1];
    }
    if (command == ComPort::NotifyLineState)
        FLineErrors |= static_cast<uint8_t>(
            value & (ComPort::LineOverrun | ComPort::LineParity | ComPort::LineFraming | ComPort::LineBreak));
    if (command == ComPort::NotifyModemState) {
        FHasModemState = true;
        FModemState = static_cast<uint8_t>(value);
    }
    TAnswer* answer = &FAnswers[command];
    if (command == ComPort::SetControl) {
        // Matched to its setting by the value, never by its place among the
        // answers: a server without modem lines answers the flow control
        // only, one with them answers DTR and RTS as well.
        ComPort::TControl control{};
        if (!ComPort::ControlOf(static_cast<uint8_t>(value), control)) return;
        answer = &FControlAnswers[static_cast<size_t>(control)];
    }
    answer->Count++;
    answer->Value = value;
}

const TRfc2217Session::TAnswer& TRfc2217Session::Answer(uint8_t command) const
{
    static const TAnswer none;
    if (command == ComPort::SetControl) return ControlAnswer(ComPort::TControl::OutboundFlow);
    return command < ComPort::CommandCount ? FAnswers[command] : none;
}

const TRfc2217Session::TAnswer& TRfc2217Session::ControlAnswer(ComPort::TControl control) const
{
    return FControlAnswers[static_cast<size_t>(control)];
}

bool ComPort::ControlOf(uint8_t value, TControl& control)
{
    switch (value) {
    case FlowRequest:
    case FlowNone:
    case FlowXonXoff:
    case FlowHardware:
    case FlowDcd:
    case FlowDsr: control = TControl::OutboundFlow; return true;
    case BreakRequest:
    case BreakOn:
    case BreakOff: control = TControl::Break; return true;
    case DtrRequest:
    case DtrOn:
    case DtrOff: control = TControl::Dtr; return true;
    case RtsRequest:
    case RtsOn:
    case RtsOff: control = TControl::Rts; return true;
    case InFlowRequest:
    case InFlowNone:
    case InFlowXonXoff:
    case InFlowHardware:
    case InFlowDtr: control = TControl::InboundFlow; return true;
    default: return false;
    }
}

uint8_t TRfc2217Session::TakeLineErrors()
{
    const uint8_t errors = FLineErrors;
    FLineErrors = 0;
    return errors;
}
