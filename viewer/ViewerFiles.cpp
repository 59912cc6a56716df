#include "viewer/ViewerForm.h"
#include "viewer/ViewerLook.h"

#include "recordings/RecordTimes.h"
#include "rtl/Hex.h"
#include "widgets/Application.h"

#include "settings/ViewerOptions.h"
#include "viewer/RecordingParts.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using namespace ViewerLook;

void TViewerForm::PlaceWindow()
{
    QScreen* screen = parentWidget() ? parentWidget()->window()->screen() : this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    // The frame the window system adds (as far as it tells before the
    // window is first on the screen).
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = avail.size().shrunkBy(frame);
    const QSize least = minimumSizeHint().boundedTo(room);
    // Whole on the screen: inside its free area, at least as small as it.
    const auto clamped = [&](QRect rect) {
        rect.setSize(rect.size().boundedTo(room).expandedTo(least));
        rect.moveLeft(
            std::clamp(rect.left(), avail.left() + frame.left(), avail.right() - frame.right() - rect.width() + 1));
        rect.moveTop(
            std::clamp(rect.top(), avail.top() + frame.top(), avail.bottom() - frame.bottom() - rect.height() + 1));
        return rect;
    };

    TViewerOptions options;
    LoadViewerOptions(options);
    if (options.HasPlace()) {
        setGeometry(clamped(QRect(options.Left, options.Top, options.Width, options.Height)));
        return;
    }
    const QSize size = DefaultSize().boundedTo(room).expandedTo(least);
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) {
        setGeometry(clamped(QRect(avail.center() - QPoint(size.width() / 2, size.height() / 2), size)));
        return;
    }
    // Beside the owner, not over its controls: on the side with the most
    // room (made smaller to fit there when it must); over it only when no
    // side holds even the smallest viewer, and then as little as can be.
    const QRect busy = owner->frameGeometry().adjusted(-4, -4, 4, 4);
    const QRect sides[] = {
        QRect(QPoint(busy.right() + 1, avail.top()), avail.bottomRight()),
        QRect(avail.topLeft(), QPoint(busy.left() - 1, avail.bottom())),
        QRect(QPoint(avail.left(), busy.bottom() + 1), avail.bottomRight()),
        QRect(avail.topLeft(), QPoint(avail.right(), busy.top() - 1)),
    };
    QRect best;
    for (const QRect& side : sides) {
        const QRect inner = side.marginsRemoved(frame);
        if (inner.width() < least.width() || inner.height() < least.height()) continue;
        QRect rect(inner.topLeft(), size.boundedTo(inner.size()));
        // Level with the owner where it fits.
        if (side.height() == avail.height())
            rect.moveTop(std::clamp(owner->geometry().top(), inner.top(), inner.bottom() - rect.height() + 1));
        else
            rect.moveLeft(std::clamp(owner->geometry().left(), inner.left(), inner.right() - rect.width() + 1));
        const auto area = [](const QRect& r) { return static_cast<int64_t>(r.width()) * r.height(); };
        if (best.isNull() || area(rect) > area(best)) best = rect;
    }
    if (best.isNull()) {
        int64_t leastOverlap = -1;
        for (const QRect& side : sides) {
            const QRect rect = clamped(QRect(side.topLeft() + QPoint(frame.left(), frame.top()), size));
            const QRect overlap = rect.marginsAdded(frame).intersected(busy);
            const int64_t area = overlap.isEmpty() ? 0 : static_cast<int64_t>(overlap.width()) * overlap.height();
            if (leastOverlap < 0 || area < leastOverlap) {
                leastOverlap = area;
                best = rect;
            }
        }
    }
    setGeometry(best);
}

void TViewerForm::SavePlace()
{
    if (!isVisible() || isMinimized()) return;
    TViewerOptions options;
    LoadViewerOptions(options);
    const QRect place = isMaximized() ? normalGeometry() : geometry();
    options.Left = place.left();
    options.Top = place.top();
    options.Width = place.width();
    options.Height = place.height();
    try {
        SaveViewerPlace(options);
    } catch (const std::exception&) {
        // The window closes: there is no one left to tell, and the next one
        // opens at its default place.
    }
}

void TViewerForm::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TViewerForm::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    const QString fileName = QDir::toNativeSeparators(urls.front().toLocalFile());
    Application().RunHandler([this, fileName] {
        if (QFileInfo(fileName).isFile()) {
            OpenFile(fileName);
        } else {
            FMessage = QStringLiteral("Not a file: ") + fileName;
            ShowStatus();
        }
    });
}

void TViewerForm::OpenBtnClick(QObject* /*Sender*/)
{
    if (OpenFileDlg.Execute()) OpenFile(OpenFileDlg.FileName);
}

void TViewerForm::FillRecentMenu()
{
    RecentMenu->clear();
    TViewerOptions options;
    LoadViewerOptions(options);
    for (const std::string& name : options.Recent) {
        const QString fileName = QString::fromStdString(name);
        QAction* action = RecentMenu->addAction(fileName);
        connect(action, &QAction::triggered, this, [this, fileName] {
            Application().RunHandler([this, fileName] {
                if (QFileInfo(fileName).isFile()) {
                    OpenFile(fileName);
                } else {
                    FMessage = QStringLiteral("The file is gone: ") + fileName;
                    ShowStatus();
                }
            });
        });
    }
    RecentBtn->setEnabled(!RecentMenu->isEmpty());
}

void TViewerForm::ShowParts()
{
    FParts = RecordingParts(FFileName);
    const int at = PartIndex();
    const bool parts = FParts.size() > 1;
    PrevPartBtn->setVisible(parts);
    NextPartBtn->setVisible(parts);
    PartLabel->setVisible(parts);
    PrevPartBtn->setEnabled(at > 0);
    NextPartBtn->setEnabled(at >= 0 && at + 1 < FParts.size());
    PartLabel->setText(QStringLiteral("Part %1 of %2").arg(at + 1).arg(FParts.size()));
}

void TViewerForm::PrevPartBtnClick(QObject* /*Sender*/)
{
    const int at = PartIndex();
    if (at > 0) OpenFile(FParts[at - 1]);
}

void TViewerForm::NextPartBtnClick(QObject* /*Sender*/)
{
    const int at = PartIndex();
    if (at >= 0 && at + 1 < FParts.size()) OpenFile(FParts[at + 1]);
}

void TViewerForm::FollowBoxClick(QObject* /*Sender*/)
{
    SetFollowing(FollowBox->isChecked());
}

void TViewerForm::SetFollowing(bool following)
{
    FFollowing = following;
    if (following) FPartsWhenFollowed = RecordingParts(FFileName);
    FollowBox->setChecked(following);
    if (following) GoToEnd();
    ShowStatus();
}

void TViewerForm::GoToEnd()
{
    const int rows = Model->rowCount();
    if (rows == 0) return;
    FSelecting = true;
    const QModelIndex index = Model->index(rows - 1, 0);
    const int column = RowsView->horizontalScrollBar()->value();
    if (SelectedRow() != rows - 1) {
        // The pane follows through RowsViewSelect.
        FByteStart = 0;
        RowsView->selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    RowsView->scrollToBottom();
    RowsView->horizontalScrollBar()->setValue(column);
    FSelecting = false;
}

void TViewerForm::FollowNewPart()
{
    // The recorder went on in a new part since following began: the newest
    // part is the one being written (following the end of an old part of a
    // finished recording stays there).
    const QStringList parts = RecordingParts(FFileName);
    for (const QString& part : parts) {
        if (!FPartsWhenFollowed.contains(part)) {
            if (parts.last() != FFileName) OpenFile(parts.last());
            SetFollowing(true);
            return;
        }
    }
    if (parts != FParts) ShowParts();
}
