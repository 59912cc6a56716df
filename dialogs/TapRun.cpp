// The Tap dialog's run: the tap started from the dialog's choices, its
// passes run from a timer (and at once when the pseudo-terminal has bytes),
// its stop settled pass by pass, its counts shown.

#include "dialogs/TapUnit.h"

#include "rtl/Clock.h"
#include "settings/LoggerTypes.h"
#include "tap/Tap.h"

#include <QSocketNotifier>

#include <algorithm>

namespace {

// As a recording's stop: passes until the ports have been quiet for a
// while, bounded; none of them waits.
constexpr int64_t TapSettleQuietNs = 50'000'000;
constexpr int64_t TapSettleLongestNs = 1'000'000'000;
constexpr int TapSettlePassMs = 2;
// A pass that moved nothing is followed by the next at least this much later.
constexpr int TapIdlePassMs = 1;
// Port numbers of the ports named by path: above any the settings map.
constexpr int32_t TapPathPortNumber = 200000;

QString TapRunQ(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

void TTapForm::StartBtnClick(QObject* /*Sender*/)
{
    if (FTap) return;
    const TMode mode = Mode();
    const QString name = NameEdit->text().trimmed();
    if (name.isEmpty()) {
        Log(QStringLiteral("Choose the recording's name first"));
        NameEdit->setFocus();
        return;
    }
    if (mode == TMode::Proxy && PtyEdit->text().trimmed().isEmpty()) {
        Log(QStringLiteral("Type the path of the pty link the host program opens"));
        PtyEdit->setFocus();
        return;
    }
    struct TPlanned {
        TPortChoice Port;
        TPortSettings Line;
    };
    std::vector<TPlanned> planned;
    const int count = mode == TMode::Proxy ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        const QString what = i == 0 ? QStringLiteral("Port A") : QStringLiteral("Port B");
        const std::optional<TPortChoice> port = ChosenPort(i == 0 ? PortACombo : PortBCombo, what);
        if (!port) return;
        const std::optional<TPortSettings> line =
            ChosenLine(i == 0 ? RateACombo : RateBCombo, i == 0 ? FrameACombo : FrameBCombo, what);
        if (!line) return;
        const std::string open = FOpenDevice ? FOpenDevice() : std::string();
        if (!open.empty() && open == port->Name) {
            Log(what + QStringLiteral(" (") + TapRunQ(port->Name)
                + QStringLiteral(") is open in the main window: close it there (Close Port) or choose another port"));
            return;
        }
        if (!planned.empty() && planned.front().Port.Name == port->Name) {
            Log(QStringLiteral("Ports A and B are the same port (") + TapRunQ(port->Name)
                + QStringLiteral("): choose two ports"));
            return;
        }
        planned.push_back({*port, *line});
    }

    auto tap = std::make_unique<TTap>(static_cast<TEngineSink&>(*this));
    std::vector<size_t> ends;
    for (size_t i = 0; i < planned.size(); ++i) {
        const TPlanned& p = planned[i];
        std::vector<std::string> failure;
        const int32_t number = p.Port.Path.empty() ? p.Port.PortNbr : TapPathPortNumber + static_cast<int32_t>(i);
        std::unique_ptr<TTapEnd> end = OpenTapPort(number, p.Line, failure, p.Port.Path);
        if (!end) {
            for (const std::string& line : failure) Log(TapRunQ(p.Port.Name) + QStringLiteral(": ") + TapRunQ(line));
            return;
        }
        Log(QStringLiteral("Port open: ") + TapRunQ(end->Port()));
        ends.push_back(tap->AddEnd(std::move(end)));
    }
    if (mode == TMode::Proxy) {
        std::string ptyPath;
        std::string error;
        const std::string link = PtyEdit->text().trimmed().toStdString();
        std::unique_ptr<TTapEnd> pty = OpenTapPty(link, planned[0].Line, ptyPath, error);
        if (!pty) {
            Log(TapRunQ(error));
            return;
        }
        Log(QStringLiteral("Pty ready: ") + TapRunQ(link) + QStringLiteral(" -> ") + TapRunQ(ptyPath)
            + QStringLiteral(" (the host program opens ") + TapRunQ(link) + QStringLiteral(")"));
        ends.push_back(tap->AddEnd(std::move(pty)));
        tap->AddStream("host", ends[1], ends[0], true);
        tap->AddStream("device", ends[0], ends[1]);
    } else if (mode == TMode::Bridge) {
        tap->AddStream("a", ends[0], ends[1]);
        tap->AddStream("b", ends[1], ends[0]);
    } else {
        tap->AddStream("p1", ends[0], std::nullopt);
        tap->AddStream("p2", ends[1], std::nullopt);
    }
    TRecordOptions record;
    LoadRecordOptions(record);
    tap->SetResume(record.Resume, record.ResumeTimeout);
    if (!tap->Start(name.toStdString())) {
        Log(TapRunQ(tap->LastError()));
        return;
    }

    FTap = std::move(tap);
    FStopping = false;
    FSchedule = TScheduler();
    FTask = FTap->Schedule(FSchedule, [this](TTapPassResult result) { FLastResult = result; });
    // The pseudo-terminal's bytes run a pass at once.
    for (const intptr_t handle : FTap->WaitHandles()) {
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            if (FTap && !FStopping) {
                FPassTimer->stop();
                RunPass();
            }
        });
        FNotifiers.push_back(notifier);
    }
    StreamList->clear();
    FRates.assign(FTap->StreamCount(), TRateMeter());
    for (size_t i = 0; i < FTap->StreamCount(); ++i) {
        auto* item = new QTreeWidgetItem(StreamList);
        item->setText(0, TapRunQ(FTap->StreamName(i)));
        const size_t from = i == 0 && mode == TMode::Proxy ? ends[1] : mode == TMode::Proxy ? ends[0] : ends[i];
        item->setText(1, TapRunQ(FTap->End(from).Port()));
        item->setTextAlignment(2, Qt::AlignRight);
        item->setTextAlignment(3, Qt::AlignRight);
    }
    ShowCounts();
    FShowTimer->start();
    UpdateControls();
    ArmPass(MonotonicNs());
}

void TTapForm::ArmPass(int64_t dueNs)
{
    if (!FTap) return;
    // Many bytes the other end has not taken: the pty is read no further
    // meanwhile, so its bytes wake nothing until they are taken.
    const bool full = FTap->WaitingBytes() >= TTap::MostWaiting;
    for (QSocketNotifier* notifier : FNotifiers) notifier->setEnabled(!full && !FStopping);
    const int64_t now = MonotonicNs();
    int ms = 0;
    if (FStopping) {
        ms = TapSettlePassMs;
    } else if (!FTap->Moved()) {
        ms = static_cast<int>(std::clamp<int64_t>((dueNs - now + 999'999) / 1'000'000, TapIdlePassMs, 100));
    }
    FPassTimer->start(ms);
}

void TTapForm::RunDue()
{
    if (!FTap) return;
    if (FStopping) {
        Settle();
        return;
    }
    if (MonotonicNs() >= FSchedule.Due(FTask).AtNs) {
        RunPass();
        return;
    }
    ArmPass(FSchedule.Due(FTask).AtNs);
}

void TTapForm::RunPass()
{
    FLastResult = TTapPassResult::Going;
    FSchedule.RunTask(FTask);
    // The tap ends after its pass, not inside it.
    if (FLastResult == TTapPassResult::FileFailed) {
        Log(TapRunQ(FTap->LastError()));
        Halt();
    } else if (FLastResult == TTapPassResult::PortGone) {
        Log(QStringLiteral("Tap halted - port gone: ") + TapRunQ(FTap->GonePort()));
        Halt();
    } else {
        ArmPass(FSchedule.Due(FTask).AtNs);
    }
}

void TTapForm::StopBtnClick(QObject* /*Sender*/)
{
    if (!FTap || FStopping) return;
    // What reached the ports just before the stop is still moved and saved,
    // pass by pass from the timer.
    FStopping = true;
    FStopNs = MonotonicNs();
    FLastMovedNs = FStopNs;
    UpdateControls();
    ArmPass(0);
}

void TTapForm::Settle()
{
    const TTapPassResult result = FTap->Pass();
    if (result == TTapPassResult::FileFailed) Log(TapRunQ(FTap->LastError()));
    if (result == TTapPassResult::PortGone) Log(QStringLiteral("Tap halted - port gone: ") + TapRunQ(FTap->GonePort()));
    const int64_t now = MonotonicNs();
    if (FTap->Moved()) FLastMovedNs = now;
    if (result != TTapPassResult::Going || (now - FLastMovedNs >= TapSettleQuietNs && FTap->WaitingBytes() == 0)
        || now - FStopNs >= TapSettleLongestNs) {
        Finish();
        return;
    }
    ArmPass(0);
}

void TTapForm::Halt()
{
    if (!FTap) return;
    if (!FStopping) {
        FStopping = true;
        FTap->Pass();
    }
    Finish();
}

void TTapForm::Finish()
{
    FPassTimer->stop();
    FShowTimer->stop();
    for (QSocketNotifier* notifier : FNotifiers) delete notifier;
    FNotifiers.clear();
    FSchedule.Remove(FTask);
    ShowCounts();
    if (FTap->WaitingBytes() > 0)
        Log(QString::number(FTap->WaitingBytes())
            + QStringLiteral(" bytes received were recorded but not forwarded (the other end took no more)"));
    // Its log line comes back through RecordLog; the tap ends after it.
    std::unique_ptr<TTap> tap = std::move(FTap);
    tap->Stop();
    FStopping = false;
    ProgressLabel->setText(QStringLiteral("Not tapping"));
    UpdateControls();
}

void TTapForm::ShowCounts()
{
    if (!FTap) return;
    const double now = static_cast<double>(MonotonicNs()) / 1e9;
    for (size_t i = 0; i < FTap->StreamCount() && static_cast<int>(i) < StreamList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = StreamList->topLevelItem(static_cast<int>(i));
        FRates[i].Add(now, FTap->BytesOf(i));
        item->setText(2, TapRunQ(GroupedNumber(FTap->BytesOf(i), FFormat)));
        const std::optional<double> rate = FRates[i].Rate();
        item->setText(3, rate ? TapRunQ(RateText(*rate, FFormat)) : QString());
    }
    ProgressLabel->setText(TapRunQ(FTap->ProgressText(FFormat)));
}
