#pragma once
// The viewer's table: one row per chunk or frame of a recording (or per 16
// bytes of a file without usable timing), its time, delta, offset, length
// and first bytes in hexadecimal and as text. A model over the engine's
// TRecordIndex: it holds no row of its own, so a file of any size costs the
// index's checkpoints and a few pages of rows.

#include "recordings/RecordIndex.h"

#include <QAbstractTableModel>
#include <QColor>

#include <memory>

// How the time column shows a row's time.
enum class TTimeMode {
    Relative,  // seconds from the start, as "As Recorded" plays them
    Absolute,  // the wall clock in UTC (from the segment's start)
    Delta,  // seconds since the row before
    Local,  // the wall clock in the user's time zone
};

class TRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A tap recording's rows also show their stream (shown first) and the
    // turn-around before them (shown after the delta).
    enum TColumn {
        TimeColumn,
        DeltaColumn,
        OffsetColumn,
        LengthColumn,
        HexColumn,
        TextColumn,
        StreamColumn,
        TurnColumn,
        ColumnCount
    };

    explicit TRowsModel(QObject* parent = nullptr);

    // Shows `index` (nullptr: nothing); the model does not own it.
    void SetIndex(TRecordIndex* index);
    TRecordIndex* Index() const { return FIndex; }
    // Takes what a step of the index changed: rows added, the last row
    // grown, or everything read again.
    void Apply(const TIndexStep& step);

    void SetTimeMode(TTimeMode mode);
    TTimeMode TimeMode() const { return FTimeMode; }

    // The time column's text of a row (empty when the time is not known).
    QString TimeText(const TViewRow& row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TRecordIndex* FIndex = nullptr;
    int FRows = 0;  // what the views have been told
    TTimeMode FTimeMode = TTimeMode::Relative;
};

// The tint of a tap recording's stream `stream` (from 0): the colours of a
// palette told apart with every kind of colour vision (Okabe and Ito), laid
// thinly over the table's own background so the text stays readable; the
// Stream column says the same in words.
QColor StreamTint(size_t stream);

// Bytes as the table and the byte pane show them: "48 65 6c" and "He." (a
// '.' for what is not printable ASCII).
QString HexText(const std::string& bytes);
QString PrintableBytes(const std::string& bytes);
// Microseconds since 1970 as the user's local time: "2026-12-16 07:30:00.123456".
QString LocalTimeText(int64_t unixMicros);
