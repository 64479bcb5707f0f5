/*
 * Keeps a working copy of a record's detection areas and edits it through a grid of number boxes
 * beside a video window. SetAreas replaces the copy and fills the boxes, each operator change is
 * written back to the copy, and GetAreas returns it. The clear and full-screen actions go the
 * other way: they change the copy first and then redraw the boxes. A flag separates the two
 * directions, so filling the boxes does not count as editing.
 */
#include "area_editor.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "language.h"

namespace pages {
namespace {

constexpr int kRects = 4;
constexpr int kTextArea = 2511, kTextCount = 2509;
constexpr const char* kSides[] = {"X1", "Y1", "X2", "Y2"};

}  // namespace

void ClearAreaCount(_NET_DEV_AREA& area) { area.Count = 0; }

void SetFullScreen(_NET_DEV_AREA& area) {
    // Right and Bottom take the full reference size, so a 704 x 576 reference gives 0, 0, 704,
    // 576. BadRectangle accepts an edge equal to the reference size.
    area.Rects[0] = {0, 0, uint16_t(area.MaxWidth), uint16_t(area.MaxHeight)};
    for (int r = 1; r < kRects; ++r) area.Rects[r] = {};
    area.Count = 1;
}

int BadRectangle(const _NET_DEV_AREA& area) {
    const int count = area.Count;
    for (int r = 0; r < std::min(count, kRects); ++r) {
        const _NET_DEV_RECT& x = area.Rects[r];
        // Equal edges already count as empty. With a 704 x 576 reference, a rectangle 1 of 100,
        // 100, 800, 200 passes this test but fails the width test below, so the result is 1.
        if (x.Left >= x.Right || x.Top >= x.Bottom) return r;
        if (area.MaxWidth > 0 && x.Right > area.MaxWidth) return r;
        if (area.MaxHeight > 0 && x.Bottom > area.MaxHeight) return r;
    }
    // A count of 5 first has its four stored rectangles checked, and an earlier fault wins. If
    // those fit, the result is 4, one past the last valid index.
    return count > kRects ? kRects : -1;
}

AreaEditorFactory& AreaEditorMaker() {
    // The static is returned by reference, so assigning to the result replaces the factory for
    // later calls.
    static AreaEditorFactory maker = [](ui::Window* page) -> std::unique_ptr<AreaEditor> {
        return std::make_unique<CAreaGridEditor>(page);
    };
    return maker;
}

CAreaGridEditor::CAreaGridEditor(ui::Window* parent)
    : ui::Window(parent), video_(std::make_unique<ui::Window>(this)) {
    QWidget* v = video_->widget();
    v->setFixedSize(352, 288);
    v->setStyleSheet("background: black");
    v->setAttribute(Qt::WA_StyledBackground);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    reference_ = new QLabel;
    grid->addWidget(reference_, 0, 0, 1, 5);
    auto* count = new QSpinBox;
    count->setRange(0, kRects);
    add_item(IDC_COUNT, count);
    grid->addWidget(new QLabel(QString::fromStdString(GetXmlString(kTextCount))), 1, 0, 1, 3);
    grid->addWidget(count, 1, 3, 1, 2);
    for (int s = 0; s < 4; ++s) grid->addWidget(new QLabel(kSides[s]), 2, 1 + s, Qt::AlignCenter);
    for (int r = 0; r < kRects; ++r) {
        grid->addWidget(new QLabel(QString::number(r + 1)), 3 + r, 0);
        for (int s = 0; s < 4; ++s) {
            auto* b = new QSpinBox;
            // The range matches the record's 16-bit sides, so the cast on the way back loses
            // nothing.
            b->setRange(0, 65535);
            // Ids run row by row: rectangle 2, side 3 is 2060 + 2 * 4 + 3 = 2071.
            add_item(IDC_FIRST_BOX + r * 4 + s, b);
            grid->addWidget(b, 3 + r, 1 + s);
        }
    }
    grid->setRowStretch(3 + kRects, 1);
    auto* row = new QHBoxLayout(widget());
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(v);
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QString::fromStdString(GetXmlString(kTextArea))));
    side->addLayout(grid);
    row->addLayout(side, 1);

    // The operator's changes go into the block at once.
    auto changed = [this] {
        // Show sets the boxes one at a time. Without this check the first change signal would copy
        // boxes that still hold old values over the new areas.
        if (showing_) return;
        area_.Count = uint16_t(this->count()->value());
        for (int r = 0; r < kRects; ++r) {
            _NET_DEV_RECT& x = area_.Rects[r];
            uint16_t* sides[] = {&x.Left, &x.Top, &x.Right, &x.Bottom};
            for (int s = 0; s < 4; ++s) *sides[s] = uint16_t(box(r, s)->value());
        }
        edited_ = true;
    };
    QObject::connect(count, &QSpinBox::valueChanged, widget(), changed);
    for (int i = 0; i < kRects * 4; ++i)
        QObject::connect(item_as<QSpinBox>(IDC_FIRST_BOX + i), &QSpinBox::valueChanged, widget(),
                         changed);
}

CAreaGridEditor::~CAreaGridEditor() = default;

HWND CAreaGridEditor::video() { return video_->handle(); }

QSpinBox* CAreaGridEditor::box(int r, int s) const {
    return item_as<QSpinBox>(IDC_FIRST_BOX + r * 4 + s);
}

QSpinBox* CAreaGridEditor::count() const { return item_as<QSpinBox>(IDC_COUNT); }

void CAreaGridEditor::Show() {
    showing_ = true;
    reference_->setText(QString("%1 x %2").arg(area_.MaxWidth).arg(area_.MaxHeight));
    // A count above 4 is shown as 4, but the copy keeps the device's number until the operator
    // changes a box.
    count()->setValue(std::min<int>(area_.Count, kRects));
    for (int r = 0; r < kRects; ++r) {
        const _NET_DEV_RECT& x = area_.Rects[r];
        const uint16_t sides[] = {x.Left, x.Top, x.Right, x.Bottom};
        for (int s = 0; s < 4; ++s) box(r, s)->setValue(sides[s]);
    }
    showing_ = false;
}

void CAreaGridEditor::SetAreas(const _NET_DEV_AREA& area) {
    area_ = area;
    // New areas start a new editing session, so earlier changes no longer count.
    edited_ = false;
    Show();
}

_NET_DEV_AREA CAreaGridEditor::GetAreas() const { return area_; }

void CAreaGridEditor::EnableEdit(bool on) {
    count()->setEnabled(on);
    for (int i = 0; i < kRects * 4; ++i) enable_item(IDC_FIRST_BOX + i, on);
}

void CAreaGridEditor::ClearAreas() {
    ClearAreaCount(area_);
    // Set by hand here and in SetFullScreenArea, because the change handler does nothing while
    // Show runs.
    edited_ = true;
    Show();
}

void CAreaGridEditor::SetFullScreenArea() {
    SetFullScreen(area_);
    edited_ = true;
    Show();
}

}  // namespace pages
