#pragma once
// The viewer's frame table: one row per frame of the framing rule chosen in
// the window, its number, time, offset, length, the check's verdict and
// what it decodes to (or its payload), bad frames marked. A model over the
// engine's TFramingIndex: it holds no frame of its own.

#include "recordings/FramingIndex.h"
#include "viewer/RowsModel.h"

#include <QAbstractTableModel>

class TFramesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A tap recording's frames also show their stream and the turn-around
    // before them.
    enum TColumn {
        NumberColumn,
        TimeColumn,
        OffsetColumn,
        LengthColumn,
        CheckColumn,
        SummaryColumn,
        StreamColumn,
        TurnColumn,
        ColumnCount
    };
    // data(): true for a bad frame (a framing fault or a check that fails).
    static constexpr int BadRole = Qt::UserRole + 1;

    // `rows` gives the times as the chunk table shows them.
    explicit TFramesModel(const TRowsModel* rows, QObject* parent = nullptr);

    // Shows `index` (nullptr: nothing); the model does not own it.
    void SetIndex(TFrameList* index);
    TFrameList* Index() const { return FIndex; }
    void Apply(const TFrameList::TStep& step);
    // The time mode changed: the times again.
    void TimesChanged();

    // The summary column's text of a frame.
    static QString SummaryText(const TFrameRow& frame);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const TRowsModel* FRowsModel;
    TFrameList* FIndex = nullptr;
    int FRows = 0;
};
