// The alarm panel's list: rows in two alternating greys and scroll bars drawn
// from skin pictures ("HorizontalScrollBar*.bmp", "VerticleScrollBar*.bmp").
// Also the cruise dialog's list (CSortListCtrl), which keeps a copy of every
// row's texts and ignores header clicks.
#pragma once

#include <QScrollBar>
#include <QTableWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// "Title,width;Title,width" pairs; parsing stops at the first pair without a comma.
std::vector<std::pair<std::string, int>> ParseColumnPairs(const std::string& text);
// Appends a column of that title and width per pair; returns how many were appended.
int AppendColumnPairs(QTableWidget& table, const std::string& text);
// Thumb positions of the skinned bars from the list's scroll state.
int SkinHorizontalThumb(int barWidth, int limit, int pos);
int SkinVerticalThumb(int barHeight, int limit, int pos, int previous);
// Rows the vertical bar scrolls for a dragged thumb (21-pixel rows).
int SkinVerticalDragPixels(int barHeight, int limit, int pos, int thumbTop);

class CSkinScrollBar : public QScrollBar {
public:
    CSkinScrollBar(Qt::Orientation o, std::string skinFolder, QWidget* parent = nullptr);
    int ThumbStart() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    int Unit() const { return orientation() == Qt::Horizontal ? 17 : 16; }
    int Along(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }
    int Length() const { return orientation() == Qt::Horizontal ? width() : height(); }
    std::string skin_;
    int held_ = 0;  // -1 start arrow, +1 end arrow
    bool dragging_ = false;
    int grip_ = 0, delayTimer_ = 0, repeatTimer_ = 0;
    mutable int lastVertical_ = 16;
};

class CSkinListCtrl : public QTableWidget {
public:
    explicit CSkinListCtrl(const std::string& skinFolder = "", QWidget* parent = nullptr);
    int InsertColumns(const std::string& text);
    int AddRow(const std::vector<std::string>& texts);

    static constexpr uint32_t kEven = 0xB4B4B4, kOdd = 0xA0A0A0;

protected:
    void paintEvent(QPaintEvent*) override;
};

class CSortListCtrl : public QTableWidget {
public:
    explicit CSortListCtrl(QWidget* parent = nullptr);
    int InsertColumns(const std::string& text);
    // Exactly one text per column; returns the new row's index, -1 on a count mismatch.
    int AddItem(const std::vector<std::string>& texts);
    bool DeleteAllItems();
    const std::vector<std::string>& RowCopy(int row) const { return rows_.at(size_t(row)); }

    // The program profile's byte values (section, entry); the shell provides them.
    // The list keeps its column-layout record under "ListCtrls", entry its id in
    // decimal; the record has no fields, so it is written empty on destruction
    // and reading it restores nothing.
    using ProfileWriter = std::function<void(const std::string& section, const std::string& entry,
                                             const std::vector<unsigned char>& bytes)>;
    using ProfileReader = std::function<bool(const std::string& section, const std::string& entry,
                                             std::vector<unsigned char>& bytes)>;
    void SetProfile(int id, ProfileReader reader, ProfileWriter writer);
    // False when no value is stored (or no profile is set); nothing changes either way.
    bool LoadColumnInfo();
    ~CSortListCtrl() override;

private:
    int id_ = 0;
    ProfileReader reader_;
    ProfileWriter writer_;
    int columns_ = 0;
    std::vector<std::vector<std::string>> rows_;
};
