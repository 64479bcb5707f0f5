// The main frame's splitter: thin light-blue bars, and one column and one row
// that can be hidden and shown again with their former size. Each bar has a grip
// a few pixels wider than the bar, over the panes' edges, that shows the resize
// cursor and drags the bar (it draws nothing: the bar stays thin).
#pragma once

#include <QWidget>
#include <map>
#include <vector>

// Sizes of the columns (or rows) of a splitter along one axis.
class SplitterAxis {
public:
    struct Record {
        int min = 0, ideal = 0, cur = 0;
    };
    explicit SplitterAxis(int count = 1) : records_(size_t(count)), visible_(count) {}

    void SetIdeal(int index, int ideal, int min = 0);
    // Hides one index at a time; false when one is hidden already or out of range.
    bool Hide(int index);
    bool Show();
    int Hidden() const { return hidden_; }
    int VisibleCount() const { return visible_; }
    // The column (or row) index shown in visible slot i.
    int IndexOfSlot(int slot) const;
    // Lays the visible slots over a length with bars of `bar` pixels; every slot
    // but the last takes its ideal size, the last the rest. Returns (start, size).
    std::vector<std::pair<int, int>> Layout(int length, int bar);
    const Record& At(int slot) const { return records_.at(size_t(slot)); }

private:
    std::vector<Record> records_;  // per visible slot, like the splitter's own records
    int visible_;
    int hidden_ = -1;
};

class CSplitterEx : public QWidget {
public:
    CSplitterEx(int rows, int cols, QWidget* parent = nullptr);

    void SetPane(int row, int col, QWidget* pane);
    void SetColumnInfo(int col, int ideal, int min = 0) { cols_.SetIdeal(col, ideal, min); }
    void SetRowInfo(int row, int ideal, int min = 0) { rows_.SetIdeal(row, ideal, min); }

    void HideColumn(int col);
    void ShowColumn(bool redraw = true);
    void HideRow(int row);
    void ShowRow(bool redraw = true);
    void RecalcLayout();

    const SplitterAxis& Columns() const { return cols_; }
    const SplitterAxis& Rows() const { return rows_; }

    static constexpr int kBar = 1;
    static constexpr uint32_t kBarColor = 0xFFE6C4;

    // Pixels of grip on each side of a bar.
    static constexpr int kGripMargin = 2;
    // The grips over the bars (column bars first, then row bars), for tests.
    std::vector<QWidget*> Grips() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class Grip;
    void PlaceGrips();
    // The bar after column (or row) slot `slot` dragged to a point of the splitter.
    void DragBar(bool column, int slot, const QPoint& at);

    SplitterAxis rows_, cols_;
    std::map<std::pair<int, int>, QWidget*> panes_;
    std::vector<std::pair<int, int>> colSpans_, rowSpans_;
    std::vector<Grip*> col_grips_, row_grips_;  // children; those past the bars hidden
};
