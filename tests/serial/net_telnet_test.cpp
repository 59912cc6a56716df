// The telnet side of rfc2217:// ports: the receive parser keeps data and
// commands apart however the stream is cut, the session answers the server's
// negotiation and keeps its COM-PORT-OPTION answers, and what goes out is
// escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "serial/Rfc2217.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A literal with every byte, NULs included.
#define S(literal) std::string(literal, sizeof(literal) - 1)

Bytes B(const std::string& text)
{
    // The iterators copy embedded NULs as well, but a plain literal passed to B first becomes a
    // std::string and stops at its first NUL. Literals with NULs therefore have to go through S.
    return Bytes(text.begin(), text.end());
}

// Keeps what the parser reports so a case can compare it in order. An empty subnegotiation of
// option 44 is still an entry, {44}, which differs from no entry at all.
struct TRecorded : TTelnetEvents {
    std::vector<std::pair<uint8_t, uint8_t>> Negotiations;
    std::vector<Bytes> Subs;  // the option first, then the data

    void OnNegotiation(uint8_t verb, uint8_t option) override { Negotiations.push_back({verb, option}); }
    void OnSubnegotiation(uint8_t option, const uint8_t* data, size_t size) override
    {
        Bytes sub{option};
        sub.insert(sub.end(), data, data + size);
        Subs.push_back(sub);
    }
};

// Feeds `wire` in pieces of `piece` bytes; the data that came out.
Bytes Parse(const Bytes& wire, size_t piece, TRecorded& events)
{
    // One parser serves all the pieces, because a command cut between two Feed calls can only be
    // recognised if its state carries over. `piece` must not be 0, or the loop would not advance.
    TTelnetParser parser;
    Bytes data;
    for (size_t at = 0; at < wire.size(); at += piece) {
        const size_t n = std::min(piece, wire.size() - at);
        // Feed writes into a buffer no larger than its input, which is enough because removing
        // escapes and commands only shrinks the stream: a FF FF b is four bytes in and three out.
        // Its return value is the number of data bytes kept.
        Bytes out(n);
        out.resize(parser.Feed(wire.data() + at, n, out.data(), events));
        data.insert(data.end(), out.begin(), out.end());
    }
    return data;
}

TEST(TelnetParserTest, EscapedDataComesBackExactlyHoweverTheStreamIsCut)
{
    // Every byte value once, then long runs of the escape byte and of NUL, then data that looks
    // like commands and ends in a lone CR. All 868 bytes must come back as data, with no event
    // reported.
    Bytes data(256);
    std::iota(data.begin(), data.end(), uint8_t{0});
    data.insert(data.end(), 300, 0xFF);
    data.insert(data.end(), 300, 0x00);
    const Bytes telnetLike = B("\xFF\xFB\x2C\xFF\xFA\x2C\x01\xFF\xF0\r\n\r");
    data.insert(data.end(), telnetLike.begin(), telnetLike.end());

    Bytes wire;
    TelnetEscape(data.data(), data.size(), wire);
    // One 0xFF comes from the counting run, 300 from the block and 3 from telnetLike, so 868 bytes
    // of data become 1172 on the wire.
    EXPECT_EQ(wire.size(), data.size() + 1 + 300 + 3);  // every 0xFF doubled
    // Pieces of 1 split every doubled 0xFF. Pieces of 2 do so too in the long run, since the first
    // pair sits at offsets 255 and 256 and each next pair also starts at an odd offset. Pieces of
    // 1000 leave a short last piece of 172.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1000}, wire.size()}) {
        TRecorded events;
        EXPECT_EQ(Parse(wire, piece, events), data) << "pieces of " << piece;
        EXPECT_TRUE(events.Negotiations.empty());
        EXPECT_TRUE(events.Subs.empty());
    }
}

TEST(TelnetParserTest, CommandsNeverReachTheData)
{
    const struct {
        const char* Name;
        std::string Wire;
        std::string Data;
        std::vector<std::pair<uint8_t, uint8_t>> Negotiations;
        std::vector<Bytes> Subs;
    } cases[] = {
        {"doubled IAC",
         S("a\xFF\xFF"
           "b"),
         S("a\xFF"
           "b"),
         {},
         {}},
        {"negotiation",
         S("a\xFF\xFB\x2C"
           "b"),
         S("ab"),
         {{Telnet::WILL, 44}},
         {}},
        {"every verb",
         S("\xFF\xFB\x01\xFF\xFC\x02\xFF\xFD\x03\xFF\xFE\x04"),
         S(""),
         {{Telnet::WILL, 1}, {Telnet::WONT, 2}, {Telnet::DO, 3}, {Telnet::DONT, 4}},
         {}},
        {"negotiation of option 255", S("\xFF\xFD\xFFx"), S("x"), {{Telnet::DO, 255}}, {}},
        {"subnegotiation",
         S("\xFF\xFA\x2C\x65\x00\x01\xC2\x00\xFF\xF0x"),
         S("x"),
         {},
         {{44, 0x65, 0x00, 0x01, 0xC2, 0x00}}},
        {"IAC IAC inside a subnegotiation",
         S("\xFF\xFA\x2C\x65\x00\x00\x00\xFF\xFF\xFF\xF0"),
         S(""),
         {},
         {{44, 0x65, 0x00, 0x00, 0x00, 0xFF}}},
        {"empty subnegotiation", S("\xFF\xFA\x2C\xFF\xF0z"), S("z"), {}, {{44}}},
        {"no operation, go ahead, data mark, break",
         S("\xFF\xF1"
           "a\xFF\xF9"
           "b\xFF\xF2"
           "c\xFF\xF3"),
         S("abc"),
         {},
         {}},
        {"IAC before a byte that is no command", S("\xFF\x41x\xFF\x00y"), S("xy"), {}, {}},
        {"stray SE", S("\xFF\xF0q"), S("q"), {}, {}},
        {"subnegotiation cut short by a command",
         S("\xFF\xFA\x2C\x01\x02\xFF\xFB\x03y"),
         S("y"),
         {{Telnet::WILL, 3}},
         {}},
        {"subnegotiation cut short by another",
         S("\xFF\xFA\x2C\x01\xFF\xFA\x2C\x66\x08\xFF\xF0"),
         S(""),
         {},
         {{44, 0x66, 0x08}}},
        {"overlong subnegotiation is dropped whole",
         S("\xFF\xFA\x2C") + std::string(TTelnetParser::kMaxSubnegotiation + 50, 'A') + S("\xFF\xF0z"),
         S("z"),
         {},
         {}},
        {"unfinished subnegotiation holds everything back",
         S("\xFF\xFA\x2C\x01"
           "data that never ends"),
         S(""),
         {},
         {}},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t{1}, size_t{2}, c.Wire.size() + 1}) {
            TRecorded events;
            EXPECT_EQ(Parse(B(c.Wire), piece, events), B(c.Data)) << c.Name << ", pieces of " << piece;
            EXPECT_EQ(events.Negotiations, c.Negotiations) << c.Name;
            EXPECT_EQ(events.Subs, c.Subs) << c.Name;
        }
    }
}

TEST(TelnetEncodingTest, CommandsCarryTheirValueEscaped)
{
    Bytes wire;
    AppendComPortBaudRate(wire, 115200);
    // 115200 is 0x0001C200, sent with the highest byte first as 00 01 C2 00. The wire is cleared
    // between the commands because the functions append to it.
    EXPECT_EQ(wire, (Bytes{0xFF, 0xFA, 44, 1, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0}));
    wire.clear();
    AppendComPortBaudRate(wire, 0xFF00FFFF);
    // The three 0xFF bytes of the value are doubled and the 00 is not, so four bytes become seven.
    // The IAC bytes of the frame itself stay single, otherwise the command would not end.
    EXPECT_EQ(wire, (Bytes{0xFF, 0xFA, 44, 1, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));
    wire.clear();
    AppendComPortCommand(wire, ComPort::PurgeData, uint8_t{3});
    // A uint8_t argument is sent as one value byte, unlike the four bytes of the baud rate.
    EXPECT_EQ(wire, (Bytes{0xFF, 0xFA, 44, 12, 3, 0xFF, 0xF0}));
}

// What the session sent back for `wire` from the server.
Bytes Answer(TRfc2217Session& session, const Bytes& wire, Bytes* data = nullptr)
{
    // Receive needs room for wire.size() bytes of data and returns how many it wrote. Replies are
    // collected separately in `send`, and the data is handed over only to a caller that passes a
    // pointer.
    Bytes out(wire.size());
    Bytes send;
    out.resize(session.Receive(wire.data(), wire.size(), out.data(), send));
    if (data) *data = out;
    return send;
}

TEST(Rfc2217SessionTest, AsksForTheComPortOptionAndBinaryBothWays)
{
    TRfc2217Session session;
    Bytes send;
    session.Start(send);
    EXPECT_EQ(send, (Bytes{0xFF, Telnet::WILL, 44, 0xFF, Telnet::WILL, 0, 0xFF, Telnet::DO, 0, 0xFF, Telnet::WILL, 3,
                           0xFF, Telnet::DO, 3}));
    EXPECT_EQ(session.ComPort(), TRfc2217Session::TAgreement::Pending);

    // ser2net's greeting: what was asked is agreed without another word;
    // echo is refused; the modem lines are told.
    const Bytes greeting = {0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01, 0xFF, 0xFD,
                            0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C, 0xFF, 0xFA, 0x2C, 0x6B, 0xB0, 0xFF, 0xF0};
    // Only WILL 1 gets a reply. DONT 1 asks for a state that already holds, and the offers and
    // requests for 0, 3 and 44 answer what Start sent. The closing subnegotiation carries code
    // 0x6B, which is 107, with the modem state 0xB0.
    EXPECT_EQ(Answer(session, greeting), (Bytes{0xFF, Telnet::DONT, 1}));
    EXPECT_EQ(session.ComPort(), TRfc2217Session::TAgreement::Agreed);
    ASSERT_TRUE(session.HasModemState());
    EXPECT_EQ(session.ModemState(), 0xB0);

    // Asked again, nothing is said again (no negotiation loops).
    Bytes again;
    session.Start(again);
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(Answer(session, {0xFF, 0xFD, 0x2C, 0xFF, 0xFB, 0x00}).empty());
}

TEST(Rfc2217SessionTest, RefusesWhatItDoesNotSpeakAndNotesARefusal)
{
    TRfc2217Session session;
    Bytes send;
    session.Start(send);
    // DO is answered with WILL or WONT, and WILL with DO or DONT, so each refusal uses the verb of
    // the other side of the exchange.
    EXPECT_EQ(Answer(session, {0xFF, Telnet::DO, 24, 0xFF, Telnet::WILL, 1}),
              (Bytes{0xFF, Telnet::WONT, 24, 0xFF, Telnet::DONT, 1}));
    EXPECT_TRUE(Answer(session, {0xFF, Telnet::DONT, 44}).empty());  // the answer to our request
    EXPECT_EQ(session.ComPort(), TRfc2217Session::TAgreement::Refused);

    // An option the server turns on by itself is agreed to (binary) ...
    TRfc2217Session other;
    EXPECT_EQ(Answer(other, {0xFF, Telnet::DO, 0}), (Bytes{0xFF, Telnet::WILL, 0}));
    // ... and answered when it is turned off again.
    EXPECT_EQ(Answer(other, {0xFF, Telnet::DONT, 0}), (Bytes{0xFF, Telnet::WONT, 0}));
    // The option is already off after the first DONT, so repeating it changes nothing and gets no
    // reply. Replying to every repeat could keep two ends answering each other for ever.
    EXPECT_TRUE(Answer(other, {0xFF, Telnet::DONT, 0}).empty());
}

TEST(Rfc2217SessionTest, KeepsTheServersAnswers)
{
    TRfc2217Session session;
    Bytes data;
    const Bytes wire = {'a',  0xFF, 0xFA, 44,  101,  0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0,  // baud 115200
                        0xFF, 0xFA, 44,   102, 7,    0xFF, 0xF0,  // data size 7
                        0xFF, 0xFA, 44,   105, 3,    0xFF, 0xF0,  // hardware flow
                        0xFF, 0xFA, 44,   106, 0x62, 0xFF, 0xF0,  // overrun + timeout + THRE
                        0xFF, 0xFA, 44,   108, 0xFF, 0xF0,  // suspend
                        0xFF, 0xFA, 44,   101, 0x01, 0xFF, 0xF0,  // malformed: ignored
                        0xFF, 0xFA, 44,   2,   8,    0xFF, 0xF0,  // a client command: ignored
                        'b'};
    EXPECT_TRUE(Answer(session, wire, &data).empty());
    EXPECT_EQ(data, B("ab"));
    EXPECT_EQ(session.Answer(ComPort::SetBaudRate).Count, 1u);
    EXPECT_EQ(session.Answer(ComPort::SetBaudRate).Value, 115200u);
    EXPECT_EQ(session.Answer(ComPort::SetDataSize).Value, 7u);
    EXPECT_EQ(session.Answer(ComPort::SetControl).Value, 3u);
    EXPECT_EQ(session.Answer(ComPort::SetParity).Count, 0u);
    EXPECT_TRUE(session.Suspended());
    EXPECT_EQ(session.TakeLineErrors(), ComPort::LineOverrun);
    EXPECT_EQ(session.TakeLineErrors(), 0);
    Answer(session, {0xFF, 0xFA, 44, 109, 0xFF, 0xF0});
    EXPECT_FALSE(session.Suspended());
}

TEST(Rfc2217SessionTest, EachSetControlAnswerIsKeptForItsOwnSetting)
{
    // The answers to flow control, DTR and RTS, in the order a client sends
    // them and the reverse, together or byte by byte: the flow control's is
    // never taken from another's. A value RFC 2217 does not define is
    // dropped.
    using ComPort::TControl;
    const auto control = [](uint8_t value) { return Bytes{0xFF, 0xFA, 44, 105, value, 0xFF, 0xF0}; };
    const struct {
        const char* Name;
        std::vector<uint8_t> Values;
    } orders[] = {
        {"as sent", {ComPort::FlowHardware, ComPort::DtrOn, ComPort::RtsOff, 20}},
        {"reversed", {20, ComPort::RtsOff, ComPort::DtrOn, ComPort::FlowHardware}},
    };
    for (const auto& order : orders) {
        Bytes wire;
        for (uint8_t value : order.Values) {
            const Bytes answer = control(value);
            wire.insert(wire.end(), answer.begin(), answer.end());
        }
        for (size_t piece : {size_t{1}, wire.size()}) {
            SCOPED_TRACE(std::string(order.Name) + ", pieces of " + std::to_string(piece));
            TRfc2217Session session;
            for (size_t at = 0; at < wire.size(); at += piece)
                Answer(session, Bytes(wire.begin() + static_cast<std::ptrdiff_t>(at),
                                      wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, wire.size()))));
            EXPECT_EQ(session.Answer(ComPort::SetControl).Count, 1u);
            EXPECT_EQ(session.Answer(ComPort::SetControl).Value, ComPort::FlowHardware);
            EXPECT_EQ(session.ControlAnswer(TControl::OutboundFlow).Value, ComPort::FlowHardware);
            EXPECT_EQ(session.ControlAnswer(TControl::Dtr).Count, 1u);
            EXPECT_EQ(session.ControlAnswer(TControl::Dtr).Value, ComPort::DtrOn);
            EXPECT_EQ(session.ControlAnswer(TControl::Rts).Value, ComPort::RtsOff);
            EXPECT_EQ(session.ControlAnswer(TControl::Break).Count, 0u);
            EXPECT_EQ(session.ControlAnswer(TControl::InboundFlow).Count, 0u);
        }
    }
}

TEST(Rfc2217SessionTest, EverySetControlValueBelongsToOneSetting)
{
    using ComPort::TControl;
    const TControl expected[] = {
        TControl::OutboundFlow, TControl::OutboundFlow, TControl::OutboundFlow, TControl::OutboundFlow,  // 0-3
        TControl::Break,        TControl::Break,        TControl::Break,  // 4-6
        TControl::Dtr,          TControl::Dtr,          TControl::Dtr,  // 7-9
        TControl::Rts,          TControl::Rts,          TControl::Rts,  // 10-12
        TControl::InboundFlow,  TControl::InboundFlow,  TControl::InboundFlow,  TControl::InboundFlow,  // 13-16
        TControl::OutboundFlow, TControl::InboundFlow,  TControl::OutboundFlow,  // 17-19
    };
    for (unsigned value = 0; value < 256; ++value) {
        TControl control{};
        const bool known = ComPort::ControlOf(static_cast<uint8_t>(value), control);
        ASSERT_EQ(known, value < std::size(expected)) << value;
        if (known) { EXPECT_EQ(control, expected[value]) << value; }
    }
}

}  // namespace
