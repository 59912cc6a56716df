#pragma once
// The viewer's find, a step at a time over the record file: exact bytes
// (the engine's TByteSearch), or text by a regular expression (a text and
// its case folded become one), forward from an offset (the first match at or
// after it) or backward (the last match that begins before it).

#include "recordings/ByteSearch.h"
#include "recordings/RecordIndex.h"

#include <QRegularExpression>

#include <cstdint>
#include <functional>
#include <vector>
#include <memory>
#include <string>

class TFileSearch {
public:
    using TState = TByteSearch::TState;
    virtual ~TFileSearch() = default;
    // Looks through about `budgetBytes` more of the file.
    virtual TState Step(int64_t budgetBytes) = 0;
    // Where the match begins, and its length (Found).
    virtual int64_t Offset() const = 0;
    virtual int64_t Length() const = 0;
    // Why it failed (Failed).
    virtual std::string Error() const = 0;
    // How much is looked through, 0 to 1.
    virtual double Progress() const = 0;
    // The stream of a tap recording the match is in (Found).
    virtual size_t Stream() const { return 0; }
};

std::unique_ptr<TFileSearch> NewByteSearch(const std::string& fileName, const std::string& pattern, int64_t from,
                                           bool forward);
// The bytes are read as Latin-1 text, one character a byte. A match is at
// most MaxPatternMatch bytes long (a longer one is found cut to its first
// part, or not at all); an empty match is no match.
std::unique_ptr<TFileSearch> NewPatternSearch(const std::string& fileName, const QRegularExpression& pattern,
                                              int64_t from, bool forward);
constexpr int64_t MaxPatternMatch = 4096;

// A search through several streams' files of a tap recording, one after
// another (`searches[i]` through stream `streams[i]`), each from where the
// rows searched from begin in its file. Of the matches found, the one whose
// row comes first (forward) or last (backward) in the rows shown:
// `rowOf(stream, offset)` gives a match's row.
std::unique_ptr<TFileSearch> NewStreamsSearch(std::vector<std::unique_ptr<TFileSearch>> searches,
                                              std::vector<size_t> streams,
                                              std::function<int64_t(size_t, int64_t)> rowOf, bool forward);
