#include "viewer/FramesModel.h"

#include "recordings/RecordTimes.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <climits>

TFramesModel::TFramesModel(const TRowsModel* rows, QObject* parent)
    : QAbstractTableModel(parent),
      FRowsModel(rows)
{}

void TFramesModel::SetIndex(TFrameList* index)
{
    beginResetModel();
    FIndex = index;
    FRows = index ? static_cast<int>(std::min<int64_t>(index->Frames(), INT_MAX)) : 0;
    endResetModel();
}

void TFramesModel::Apply(const TFrameList::TStep& step)
{
    if (!FIndex) return;
    const int rows = static_cast<int>(std::min<int64_t>(FIndex->Frames(), INT_MAX));
    if (step.Reset || rows < FRows) {
        beginResetModel();
        FRows = rows;
        endResetModel();
        return;
    }
    // The last frame may have ended otherwise now that more came.
    if (FRows > 0 && step.FramesBefore > 0)
        emit dataChanged(createIndex(FRows - 1, 0), createIndex(FRows - 1, ColumnCount - 1));
    if (rows > FRows) {
        beginInsertRows(QModelIndex(), FRows, rows - 1);
        FRows = rows;
        endInsertRows();
    }
}

void TFramesModel::TimesChanged()
{
    emit headerDataChanged(Qt::Horizontal, TimeColumn, TimeColumn);
    if (FRows > 0) emit dataChanged(createIndex(0, TimeColumn), createIndex(FRows - 1, TimeColumn));
}

QString TFramesModel::SummaryText(const TFrameRow& frame)
{
    QString text;
    if (!frame.Problem.empty())
        text = QStringLiteral("frame: ") + QString::fromStdString(frame.Problem) + QStringLiteral("; ");
    if (frame.Decoded) {
        text += QString::fromStdString(frame.Decoded->Text);
        if (frame.Decoded->Pair >= 0) text += QStringLiteral(" (answers frame %1)").arg(frame.Decoded->Pair + 1);
    } else {
        text += QString::fromStdString(frame.PayloadHex);
    }
    return text;
}

int TFramesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TFramesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFramesModel::data(const QModelIndex& index, int role) const
{
    if (!FIndex || !index.isValid() || index.row() >= FRows) return {};
    if (role != Qt::DisplayRole && role != BadRole && role != Qt::BackgroundRole && role != Qt::ForegroundRole
        && role != Qt::AccessibleDescriptionRole && role != Qt::TextAlignmentRole)
        return {};
    if (role == Qt::TextAlignmentRole)
        return ((index.column() <= LengthColumn && index.column() != TimeColumn) || index.column() == TurnColumn)
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    const TFrameRow frame = FIndex->Frame(index.row());
    const bool bad = frame.Bad();
    switch (role) {
    case BadRole: return bad;
    case Qt::BackgroundRole: {
        if (bad) return QVariant(QBrush(QColor(255, 214, 214)));
        const TRecordIndex* rows = FRowsModel->Index();
        return rows && rows->Tap() ? QVariant(StreamTint(frame.Stream)) : QVariant();
    }
    case Qt::ForegroundRole: return bad ? QVariant(QBrush(QColor(128, 0, 0))) : QVariant();
    case Qt::AccessibleDescriptionRole: return bad ? QStringLiteral("bad frame") : QString();
    default: break;
    }
    switch (index.column()) {
    case NumberColumn: return QString::number(frame.Number + 1) + (bad ? QStringLiteral(" !") : QString());
    case TimeColumn: {
        TViewRow row;
        static_cast<TRecordRow&>(row) = frame.Row;
        // The chunk table may not have come to the frame's recording yet.
        const TRecordIndex* rows = FRowsModel->Index();
        if (!rows || frame.Row.Segment >= rows->Segments()) return QString();
        if (FRowsModel->TimeMode() == TTimeMode::Delta && frame.Number > 0)
            row.Delta = frame.Row.Time - FIndex->Frame(frame.Number - 1).Row.Time;
        return FRowsModel->TimeText(row);
    }
    case OffsetColumn: return QString::number(frame.Row.Offset);
    case LengthColumn: return QString::number(frame.Row.Length);
    case CheckColumn: return QString::fromStdString(frame.CheckText);
    case SummaryColumn: return SummaryText(frame);
    case StreamColumn: {
        const TRecordIndex* rows = FRowsModel->Index();
        return rows && rows->Tap() ? QString::fromStdString(rows->StreamName(frame.Stream)) : QString();
    }
    case TurnColumn: return frame.Turn ? QString::fromStdString(SecondsText(*frame.Turn)) : QString();
    default: return {};
    }
}

QVariant TFramesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NumberColumn: return QStringLiteral("Frame");
    case TimeColumn: return QStringLiteral("Time");
    case OffsetColumn: return QStringLiteral("Offset");
    case LengthColumn: return QStringLiteral("Length");
    case CheckColumn: return QStringLiteral("Check");
    case SummaryColumn:
        return FIndex && FIndex->Choice().DecodeModbus ? QStringLiteral("Modbus RTU") : QStringLiteral("Payload");
    case StreamColumn: return QStringLiteral("Stream");
    case TurnColumn: return QStringLiteral("Turn (s)");
    default: return {};
    }
}
