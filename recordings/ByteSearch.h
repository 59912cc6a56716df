#pragma once
// The viewer's find: a byte sequence in a record file, looked for a step at
// a time (the window's event loop runs between steps), through a file that is
// not held. No Qt here.

#include <cstdint>
#include <string>

// Looks for a byte sequence in a record file, a step at a time: forward from
// an offset (the first match at or after it) or backward (the last match
// that begins before it).
class TByteSearch {
public:
    enum class TState { Going, Found, NotFound, Failed };

    TByteSearch(std::string recordFileName, std::string pattern, int64_t from, bool forward);

    // Looks through about `budgetBytes` more of the file.
    TState Step(int64_t budgetBytes);
    TState State() const { return FState; }
    // Where the match begins (Found).
    int64_t Offset() const { return FFound; }
    // Why it failed (Failed).
    const std::string& Error() const { return FError; }
    // How much is looked through, 0 to 1.
    double Progress() const;

private:
    std::string FRecordFileName;
    std::string FPattern;
    bool FForward;
    int64_t FFrom;
    int64_t FNext;  // forward: where the next block begins; backward: where it ends
    int64_t FLength = -1;
    int64_t FFound = -1;
    TState FState = TState::Going;
    std::string FError;
};
