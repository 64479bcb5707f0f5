// Drives a grid's drop side without the toolkit's drag loop, which blocks
// without a real pointer: enter (which makes the grid the drop target), moves
// and the drop, with the data the grid's own drag carries or another window's text.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <initializer_list>
#include <memory>

#include "grid_list_ctrl.h"

class GridDragSim {
public:
    GridDragSim(CGridListCtrlEx& grid, bool fromSelf) : grid_(grid), fromSelf_(fromSelf) {
        if (fromSelf) {
            data_.reset(grid.BeginDragRows());
        } else {
            data_ = std::make_unique<QMimeData>();
            data_->setText("from elsewhere");
        }
    }
    ~GridDragSim() { End(Qt::IgnoreAction); }
    bool HasData() const { return data_ != nullptr; }
    std::string Text() const { return data_ ? data_->text().toStdString() : std::string(); }
    bool Move(QPoint at) {
        if (!entered_) {
            QDragEnterEvent enter(at, kActions, data_.get(), Qt::LeftButton, {});
            QApplication::sendEvent(grid_.viewport(), &enter);
            entered_ = true;
        }
        QDragMoveEvent move(at, kActions, data_.get(), Qt::LeftButton, {});
        QApplication::sendEvent(grid_.viewport(), &move);
        return move.isAccepted();
    }
    // True when the grid took the drop; the drag ends with its answer.
    bool Drop(QPoint at) {
        Move(at);
        QDropEvent drop(at, kActions, data_.get(), Qt::LeftButton, {});
        QApplication::sendEvent(grid_.viewport(), &drop);
        End(drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction);
        return drop.isAccepted();
    }
    void End(Qt::DropAction result) {
        if (fromSelf_ && !ended_) grid_.EndDragRows(result);
        ended_ = true;
    }

private:
    static constexpr Qt::DropActions kActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    CGridListCtrlEx& grid_;
    bool fromSelf_, entered_ = false, ended_ = false;
    std::unique_ptr<QMimeData> data_;
};

inline bool DropOnGrid(CGridListCtrlEx& grid, QPoint at, bool fromSelf = true) {
    GridDragSim drag(grid, fromSelf);
    return drag.HasData() && drag.Drop(at);
}
