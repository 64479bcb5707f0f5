// The record-type chooser of the playback day panel (items with a gradient
// colour swatch; the first shows all other colours side by side) and the
// coloured label of many dialogs.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <string>
#include <vector>

#include "ui/control_notify.h"

// Left edges and widths of the bands of item 0's swatch; none with fewer than two items.
std::vector<std::pair<int, int>> ColorComboBands(int swatchLeft, int swatchWidth, int itemCount);

class CColorSelectComboBox : public QComboBox {
public:
    explicit CColorSelectComboBox(QWidget* parent = nullptr);
    int InsertColorItem(int index, const std::string& text, uint32_t colour, intptr_t itemData);
    uint32_t ColorOf(int index) const;
    // Paints one item as the list and the closed box show it.
    void DrawItem(QPainter& p, const QRect& rc, int index, bool focus, bool enabled) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<uint32_t> colours_;
};

class CColorStatic : public QLabel {
public:
    explicit CColorStatic(QWidget* parent = nullptr);
    // 0xFFFFFFFF (-1) is the system button-text colour.
    void SetTextColor(uint32_t colour);
    // 1 changes nothing; -1 is the system button-face colour; any other makes it opaque.
    void SetBkColor(uint32_t colour);
    bool IsTransparent() const { return transparent_; }

private:
    bool transparent_ = true;
};
