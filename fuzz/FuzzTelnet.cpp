// The receive side of rfc2217:// ports: whatever a server sends, the session
// (TRfc2217Session, with its TTelnetParser) never crashes, never passes a
// byte of a command, negotiation or subnegotiation on as data, and turns
// IAC IAC into one 0xFF; the data does not depend on how the stream is cut
// into reads; and all it sends back are well-formed negotiations.
//
// Two oracles, chosen by the first byte:
// - a stream built from the input as a program (data runs, negotiations,
//   subnegotiations, other commands, subnegotiations cut short), whose data
//   is known exactly;
// - the input itself as the stream, against a second, plain reading of the
//   rules written here (whole-buffer, no state machine).

#include "fuzz/FuzzCheck.h"
#include "serial/Rfc2217.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace Telnet;

std::string AsText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Reads the program's bytes; 0 once they are used up.
struct TReader {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    bool More() const { return At < Size; }
    uint8_t Next() { return At < Size ? Data[At++] : 0; }
};

// The data the rules give for `wire`, read in one pass over the whole of it.
Bytes PlainReading(const Bytes& wire)
{
    Bytes data;
    size_t i = 0;
    const size_t n = wire.size();
    while (i < n) {
        if (wire[i] != IAC) {
            data.push_back(wire[i++]);
            continue;
        }
        if (i + 1 >= n) break;  // a command not finished yet
        const uint8_t command = wire[i + 1];
        if (command == IAC) {
            data.push_back(IAC);
            i += 2;
        } else if (command >= WILL) {
            i += 3;  // the option byte, if it came
        } else if (command == SB) {
            // Skip the option, then everything up to IAC SE; IAC IAC is part
            // of it; IAC and anything else ends it without SE and starts a
            // command of its own at that IAC.
            size_t j = i + 3;
            for (;;) {
                if (j >= n) {
                    i = n;
                    break;
                }
                if (wire[j] != IAC) {
                    ++j;
                    continue;
                }
                if (j + 1 >= n) {
                    i = n;
                    break;
                }
                if (wire[j + 1] == IAC) {
                    j += 2;
                    continue;
                }
                i = wire[j + 1] == SE ? j + 2 : j;
                break;
            }
        } else {
            i += 2;  // any other command carries nothing
        }
    }
    return data;
}

// Feeds `wire` to a fresh session in pieces whose sizes `cuts` gives (1 to
// 256 bytes each, cycling); the data, and checks what the session sends.
Bytes Decode(const Bytes& wire, const Bytes& cuts, const std::string& story)
{
    TRfc2217Session session;
    Bytes start;
    session.Start(start);
    Bytes data;
    Bytes send;
    size_t cut = 0;
    for (size_t at = 0; at < wire.size();) {
        const size_t piece = cuts.empty() ? wire.size() : size_t{cuts[cut++ % cuts.size()]} + 1;
        const size_t n = std::min(piece, wire.size() - at);
        Bytes out(n);
        const size_t got = session.Receive(wire.data() + at, n, out.data(), send);
        FUZZ_CHECK(got <= n, story);
        data.insert(data.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
        at += n;
    }
    // Nothing but IAC WILL/WONT/DO/DONT option goes back.
    FUZZ_CHECK(send.size() % 3 == 0, story + " sent " + Shown(AsText(send)));
    for (size_t i = 0; i < send.size(); i += 3) {
        FUZZ_CHECK(send[i] == IAC, story + " sent " + Shown(AsText(send)));
        FUZZ_CHECK(send[i + 1] >= WILL, story + " sent " + Shown(AsText(send)));
    }
    return data;
}

void CheckProgram(const uint8_t* input, size_t size)
{
    TReader program{input, size};
    Bytes wire;
    Bytes expected;
    Bytes cuts;
    while (program.More()) {
        switch (program.Next() % 6) {
        case 0: {  // a run of data, 0xFF doubled
            const size_t length = program.Next();
            Bytes run;
            for (size_t i = 0; i < length && program.More(); ++i) run.push_back(program.Next());
            TelnetEscape(run.data(), run.size(), wire);
            expected.insert(expected.end(), run.begin(), run.end());
            break;
        }
        case 1: {  // a run of 0xFF
            const size_t length = program.Next();
            const Bytes run(length, 0xFF);
            TelnetEscape(run.data(), run.size(), wire);
            expected.insert(expected.end(), run.begin(), run.end());
            break;
        }
        case 2: {  // a negotiation
            const uint8_t verb = static_cast<uint8_t>(WILL + program.Next() % 4);
            wire.insert(wire.end(), {IAC, verb, program.Next()});
            break;
        }
        case 3: {  // a subnegotiation, its bytes escaped
            const uint8_t option = program.Next();
            const size_t length = program.Next();
            Bytes body;
            for (size_t i = 0; i < length && program.More(); ++i) body.push_back(program.Next());
            wire.insert(wire.end(), {IAC, SB, option});
            TelnetEscape(body.data(), body.size(), wire);
            wire.insert(wire.end(), {IAC, SE});
            break;
        }
        case 4: {  // a command without an option; never IAC, SB or a verb
            uint8_t command = program.Next();
            if (command == IAC || command == SB || command >= WILL) command = 241;  // no operation
            wire.insert(wire.end(), {IAC, command});
            break;
        }
        case 5: {  // a subnegotiation cut short by a negotiation
            const uint8_t option = program.Next();
            const size_t length = program.Next() % 16;
            Bytes body;
            for (size_t i = 0; i < length && program.More(); ++i) body.push_back(program.Next());
            wire.insert(wire.end(), {IAC, SB, option});
            TelnetEscape(body.data(), body.size(), wire);
            wire.insert(wire.end(), {IAC, DO, program.Next()});
            break;
        }
        }
        if (program.More()) cuts.push_back(program.Next());
    }
    const std::string story = "wire " + Shown(AsText(wire));
    FUZZ_CHECK(Decode(wire, {}, story) == expected, story);
    FUZZ_CHECK(Decode(wire, cuts, story) == expected, story);
    FUZZ_CHECK(Decode(wire, {0}, story) == expected, story);
}

void CheckRawStream(const uint8_t* input, size_t size)
{
    const Bytes wire(input, input + size);
    const std::string story = "wire " + Shown(AsText(wire));
    const Bytes expected = PlainReading(wire);
    FUZZ_CHECK(Decode(wire, {}, story) == expected, story);
    FUZZ_CHECK(Decode(wire, {0}, story) == expected, story);
    // Cuts taken from the input itself.
    FUZZ_CHECK(Decode(wire, wire, story) == expected, story);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 1)
        CheckProgram(data + 1, size - 1);
    else
        CheckRawStream(data + 1, size - 1);
    return 0;
}
