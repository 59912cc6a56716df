#include "viewer/FileSearch.h"

#include "recordings/SharedFile.h"

#include <algorithm>
#include <vector>

namespace {

class TBytes : public TFileSearch {
public:
    TBytes(const std::string& fileName, const std::string& pattern, int64_t from, bool forward)
        : FSearch(fileName, pattern, from, forward),
          FLength(static_cast<int64_t>(pattern.size()))
    {}
    TState Step(int64_t budgetBytes) override { return FSearch.Step(budgetBytes); }
    int64_t Offset() const override { return FSearch.Offset(); }
    int64_t Length() const override { return FLength; }
    std::string Error() const override { return FSearch.Error(); }
    double Progress() const override { return FSearch.Progress(); }

private:
    TByteSearch FSearch;
    int64_t FLength;
};

class TPattern : public TFileSearch {
public:
    TPattern(std::string fileName, const QRegularExpression& pattern, int64_t from, bool forward)
        : FFileName(std::move(fileName)),
          FPattern(pattern),
          FForward(forward),
          FFrom(std::max<int64_t>(from, 0)),
          FNext(FFrom)
    {}

    TState Step(int64_t budgetBytes) override
    {
        if (FState != TState::Going) return FState;
        // Opened for the step only: a recording of the file goes on.
        TSharedFile file;
        if (!file.Open(FFileName)) return Fail(file.Error());
        if (FLength < 0) {
            FLength = file.Size();
            if (FLength < 0) return Fail(file.Error());
            FFrom = std::min(FFrom, FLength);
            FNext = FFrom;
        }
        const int64_t budget = std::max<int64_t>(budgetBytes, 1);
        // Matches that begin in [begin, end); the bytes read run on past
        // `end` so that a match may end beyond it.
        const int64_t begin = FForward ? FNext : std::max<int64_t>(0, FNext - budget);
        const int64_t end = FForward ? std::min(FLength, FNext + budget) : FNext;
        if (begin >= end) return FState = TState::NotFound;
        std::vector<char> buffer(static_cast<size_t>(end - begin + MaxPatternMatch));
        const int64_t got = file.ReadAt(begin, buffer.data(), static_cast<int64_t>(buffer.size()));
        if (got < 0) return Fail(file.Error());
        const QString text = QString::fromLatin1(buffer.data(), static_cast<qsizetype>(got));
        const qsizetype last = static_cast<qsizetype>(std::min(end - begin, got));
        qsizetype at = 0;
        int64_t found = -1;
        int64_t length = 0;
        while (at < last) {
            const QRegularExpressionMatch match = FPattern.match(text, at);
            if (!match.hasMatch() || match.capturedStart() >= last) break;
            if (match.capturedLength() > 0) {
                found = begin + match.capturedStart();
                length = std::min<int64_t>(match.capturedLength(), MaxPatternMatch);
                if (FForward) break;
            }
            at = match.capturedStart() + 1;
        }
        if (found >= 0) {
            FFound = found;
            FFoundLength = length;
            return FState = TState::Found;
        }
        FDone += end - begin;
        if (FForward)
            FNext = end;
        else
            FNext = begin;
        if ((FForward && FNext >= FLength) || (!FForward && FNext <= 0)) return FState = TState::NotFound;
        return TState::Going;
    }
    int64_t Offset() const override { return FFound; }
    int64_t Length() const override { return FFoundLength; }
    std::string Error() const override { return FError; }
    double Progress() const override
    {
        const int64_t total = FForward ? FLength - FFrom : FFrom;
        return total > 0 ? std::min(1.0, static_cast<double>(FDone) / static_cast<double>(total)) : 1.0;
    }

private:
    TState Fail(const std::string& error)
    {
        FError = error;
        return FState = TState::Failed;
    }

    std::string FFileName;
    QRegularExpression FPattern;
    bool FForward;
    int64_t FFrom;
    int64_t FNext;
    int64_t FLength = -1;
    int64_t FDone = 0;
    int64_t FFound = -1;
    int64_t FFoundLength = 0;
    TState FState = TState::Going;
    std::string FError;
};

class TStreams : public TFileSearch {
public:
    TStreams(std::vector<std::unique_ptr<TFileSearch>> searches, std::vector<size_t> streams,
             std::function<int64_t(size_t, int64_t)> rowOf, bool forward)
        : FSearches(std::move(searches)),
          FStreams(std::move(streams)),
          FRowOf(std::move(rowOf)),
          FForward(forward)
    {}

    TState Step(int64_t budgetBytes) override
    {
        while (FAt < FSearches.size()) {
            TFileSearch& search = *FSearches[FAt];
            const TState state = search.Step(budgetBytes);
            if (state == TState::Going) return state;
            if (state == TState::Failed) {
                FError = search.Error();
                return FState = TState::Failed;
            }
            if (state == TState::Found) {
                const int64_t row = FRowOf(FStreams[FAt], search.Offset());
                if (FBest < 0 || (FForward ? row < FBestRow : row > FBestRow)) {
                    FBest = static_cast<int64_t>(FAt);
                    FBestRow = row;
                }
            }
            ++FAt;
            return FAt < FSearches.size() ? TState::Going : Done();
        }
        return Done();
    }
    int64_t Offset() const override { return FBest >= 0 ? FSearches[static_cast<size_t>(FBest)]->Offset() : -1; }
    int64_t Length() const override { return FBest >= 0 ? FSearches[static_cast<size_t>(FBest)]->Length() : 0; }
    size_t Stream() const override { return FBest >= 0 ? FStreams[static_cast<size_t>(FBest)] : 0; }
    std::string Error() const override { return FError; }
    double Progress() const override
    {
        if (FSearches.empty()) return 1.0;
        const double within = FAt < FSearches.size() ? FSearches[FAt]->Progress() : 0.0;
        return std::min(1.0, (static_cast<double>(FAt) + within) / static_cast<double>(FSearches.size()));
    }

private:
    TState Done()
    {
        if (FState == TState::Going) FState = FBest >= 0 ? TState::Found : TState::NotFound;
        return FState;
    }

    std::vector<std::unique_ptr<TFileSearch>> FSearches;
    std::vector<size_t> FStreams;
    std::function<int64_t(size_t, int64_t)> FRowOf;
    bool FForward;
    size_t FAt = 0;
    int64_t FBest = -1;
    int64_t FBestRow = 0;
    TState FState = TState::Going;
    std::string FError;
};

}  // namespace

std::unique_ptr<TFileSearch> NewStreamsSearch(std::vector<std::unique_ptr<TFileSearch>> searches,
                                              std::vector<size_t> streams,
                                              std::function<int64_t(size_t, int64_t)> rowOf, bool forward)
{
    return std::make_unique<TStreams>(std::move(searches), std::move(streams), std::move(rowOf), forward);
}

std::unique_ptr<TFileSearch> NewByteSearch(const std::string& fileName, const std::string& pattern, int64_t from,
                                           bool forward)
{
    return std::make_unique<TBytes>(fileName, pattern, from, forward);
}

std::unique_ptr<TFileSearch> NewPatternSearch(const std::string& fileName, const QRegularExpression& pattern,
                                              int64_t from, bool forward)
{
    return std::make_unique<TPattern>(fileName, pattern, from, forward);
}
