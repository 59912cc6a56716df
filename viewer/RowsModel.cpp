#include "viewer/RowsModel.h"

#include "recordings/RecordTimes.h"
#include "rtl/Hex.h"
#include "rtl/UtcTime.h"

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <iterator>

QString HexText(const std::string& bytes)
{
    const std::string text = HexBytesText(bytes);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString PrintableBytes(const std::string& bytes)
{
    QString text;
    text.reserve(static_cast<int>(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += QLatin1Char(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.');
    }
    return text;
}

QString LocalTimeText(int64_t unixMicros)
{
    // Whole milliseconds to Qt, the microseconds after them by hand (also
    // before 1970, where the division rounds towards zero).
    int64_t micros = unixMicros % 1'000'000;
    if (micros < 0) micros += 1'000'000;
    const int64_t millis = (unixMicros - micros) / 1000;
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss."))
           + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
}

QColor StreamTint(size_t stream)
{
    static const QColor palette[] = {
        QColor(0, 114, 178),  // blue
        QColor(230, 159, 0),  // orange
        QColor(0, 158, 115),  // bluish green
        QColor(204, 121, 167),  // reddish purple
        QColor(86, 180, 233),  // sky blue
        QColor(213, 94, 0),  // vermilion
    };
    QColor tint = palette[stream % std::size(palette)];
    tint.setAlpha(64);
    return tint;
}

TRowsModel::TRowsModel(QObject* parent)
    : QAbstractTableModel(parent)
{}

void TRowsModel::SetIndex(TRecordIndex* index)
{
    beginResetModel();
    FIndex = index;
    // Qt numbers rows in int while the index counts in 64 bits, so rows beyond INT_MAX are left
    // out.
    FRows = index ? static_cast<int>(std::min<int64_t>(index->Rows(), INT_MAX)) : 0;
    endResetModel();
}

void TRowsModel::Apply(const TIndexStep& step)
{
    if (!FIndex) return;
    const int rows = static_cast<int>(std::min<int64_t>(FIndex->Rows(), INT_MAX));
    if (step.Reset || rows < FRows) {
        beginResetModel();
        FRows = rows;
        endResetModel();
        return;
    }
    const int before = FRows;
    if (step.LastRowChanged && before > 0)
        emit dataChanged(createIndex(before - 1, 0), createIndex(before - 1, ColumnCount - 1));
    if (rows > before) {
        beginInsertRows(QModelIndex(), before, rows - 1);
        FRows = rows;
        endInsertRows();
    }
}

void TRowsModel::SetTimeMode(TTimeMode mode)
{
    if (mode == FTimeMode) return;
    FTimeMode = mode;
    emit headerDataChanged(Qt::Horizontal, TimeColumn, TimeColumn);
    if (FRows > 0) emit dataChanged(createIndex(0, TimeColumn), createIndex(FRows - 1, TimeColumn));
}

QString TRowsModel::TimeText(const TViewRow& row) const
{
    if (!FIndex || !FIndex->Timed()) return QString();
    switch (FTimeMode) {
    case TTimeMode::Relative: return QString::fromStdString(SecondsText(row.Time));
    case TTimeMode::Delta: return QString::fromStdString(SecondsText(row.Delta));
    case TTimeMode::Absolute: {
        const TViewSegment& segment = FIndex->Segment(row.Segment);
        return segment.StartKnown ? QString::fromStdString(FormatUtcMicros(segment.StartMicros + row.Since))
                                  : QStringLiteral("?");
    }
    case TTimeMode::Local: {
        const TViewSegment& segment = FIndex->Segment(row.Segment);
        return segment.StartKnown ? LocalTimeText(segment.StartMicros + row.Since) : QStringLiteral("?");
    }
    }
    return QString();
}

int TRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TRowsModel::data(const QModelIndex& index, int role) const
{
    if (!FIndex || !index.isValid() || index.row() >= FRows) return QVariant();
    if (role == Qt::TextAlignmentRole) {
        const bool number = index.column() <= LengthColumn || index.column() == TurnColumn;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role == Qt::BackgroundRole) {
        if (!FIndex->Tap()) return QVariant();
        return StreamTint(FIndex->Row(index.row()).Stream);
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return QVariant();
    const TViewRow row = FIndex->Row(index.row());
    const bool timed = FIndex->Timed();
    switch (index.column()) {
    case TimeColumn: return TimeText(row);
    case DeltaColumn: return timed ? QString::fromStdString(SecondsText(row.Delta)) : QString();
    case OffsetColumn: return QString::number(row.Offset);
    case LengthColumn: return QString::number(row.Length);
    case HexColumn:
        return HexText(row.FirstBytes)
               + (row.Length > static_cast<int64_t>(row.FirstBytes.size()) ? QStringLiteral(" ...") : QString());
    case TextColumn: return PrintableBytes(row.FirstBytes);
    case StreamColumn: return FIndex->Tap() ? QString::fromStdString(FIndex->StreamName(row.Stream)) : QString();
    case TurnColumn: return row.Turn ? QString::fromStdString(SecondsText(*row.Turn)) : QString();
    default: return QVariant();
    }
}

QVariant TRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return FTimeMode == TTimeMode::Absolute ? QStringLiteral("Time (UTC)")
               : FTimeMode == TTimeMode::Local  ? QStringLiteral("Time (local)")
               : FTimeMode == TTimeMode::Delta  ? QStringLiteral("Time: delta (s)")
                                                : QStringLiteral("Time (s)");
    case DeltaColumn: return QStringLiteral("Delta (s)");
    case OffsetColumn: return QStringLiteral("Offset");
    case LengthColumn: return QStringLiteral("Length");
    case HexColumn: return QStringLiteral("Hex");
    case TextColumn: return QStringLiteral("Text");
    case StreamColumn: return QStringLiteral("Stream");
    case TurnColumn: return QStringLiteral("Turn (s)");
    default: return QVariant();
    }
}
