#include "recordings/ByteSearch.h"

#include "recordings/SharedFile.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace {

constexpr int64_t SearchBlock = 1 << 20;

}  // namespace

TByteSearch::TByteSearch(std::string recordFileName, std::string pattern, int64_t from, bool forward)
    : FRecordFileName(std::move(recordFileName)),
      FPattern(std::move(pattern)),
      FForward(forward),
      FFrom(std::max<int64_t>(from, 0)),
      FNext(FFrom)
{
    if (FPattern.empty()) FState = TState::NotFound;
}

double TByteSearch::Progress() const
{
    if (FLength < 0) return 0;
    if (FForward)
        return FLength > FFrom ? static_cast<double>(FNext - FFrom) / static_cast<double>(FLength - FFrom) : 1.0;
    return FFrom > 0 ? static_cast<double>(FFrom - FNext) / static_cast<double>(FFrom) : 1.0;
}

TByteSearch::TState TByteSearch::Step(int64_t budgetBytes)
{
    if (FState != TState::Going) return FState;
    TSharedFile record;
    if (!record.Open(FRecordFileName) || (FLength < 0 && (FLength = record.Size()) < 0)) {
        FError = record.Error();
        return FState = TState::Failed;
    }
    if (!FForward) FNext = std::min(FNext, FLength);
    const auto overlap = static_cast<int64_t>(FPattern.size()) - 1;
    const std::boyer_moore_horspool_searcher searcher(FPattern.begin(), FPattern.end());
    std::string block;
    for (int64_t looked = 0; looked < budgetBytes;) {
        // Matches that begin in [begin, end) of the file.
        int64_t begin = 0;
        int64_t end = 0;
        if (FForward) {
            begin = FNext;
            end = std::min(FLength, FNext + SearchBlock);
        } else {
            end = FNext;
            begin = std::max<int64_t>(0, FNext - SearchBlock);
        }
        if (begin >= end) return FState = TState::NotFound;
        const int64_t readEnd = std::min(FLength, end + overlap);
        block.resize(static_cast<size_t>(readEnd - begin));
        const int64_t n = record.ReadAt(begin, block.data(), readEnd - begin);
        if (n < 0) {
            FError = record.Error();
            return FState = TState::Failed;
        }
        block.resize(static_cast<size_t>(n));
        if (FForward) {
            const auto match = std::search(block.begin(), block.end(), searcher);
            if (match != block.end()) {
                FFound = begin + (match - block.begin());
                return FState = TState::Found;
            }
            FNext = end;
        } else {
            const auto match = std::find_end(block.begin(), block.end(), FPattern.begin(), FPattern.end());
            if (match != block.end()) {
                FFound = begin + (match - block.begin());
                return FState = TState::Found;
            }
            FNext = begin;
        }
        looked += end - begin;
    }
    return FState;
}
