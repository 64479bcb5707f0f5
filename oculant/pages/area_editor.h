// The detection areas of a motion or blind record (_NET_DEV_AREA: a
// reference picture size and up to four rectangles in it) as the pages edit
// them, behind a small seam: the page hands the editor the record's areas,
// switches mouse editing, clears or fills them and takes them back.
//
// The area drawing window over live video implements AreaEditor once the
// drawing objects exist; until then the program's editor is CAreaGridEditor:
// the live picture of the channel beside a plain grid of the four
// rectangles (numbers in the record's reference size).
#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "pt_image_groups.h"
#include "ui/ui_window.h"

class QLabel;
class QSpinBox;
struct CDrawVideoDCBase;

#include "visibility_watch.h"

namespace pages {

// Area block rules, written once.
// Count 0; the rectangles stay.
void ClearAreaCount(_NET_DEV_AREA& area);
// Rectangle 0 covers the reference picture, 1 to 3 empty, count 1.
void SetFullScreen(_NET_DEV_AREA& area);
// The first of the `Count` rectangles that is empty or reaches outside the
// reference picture (a reference of 0 x 0 bounds nothing), -1 when all fit;
// a count above 4 is rectangle 4.
int BadRectangle(const _NET_DEV_AREA& area);

class AreaEditor {
public:
    virtual ~AreaEditor() = default;
    // What the page places (the picture and the editing controls).
    virtual ui::Window& window() = 0;
    // Where the channel's live picture is shown.
    virtual HWND video() = 0;
    // The record's areas (a new drawing object in the drawing window).
    virtual void SetAreas(const _NET_DEV_AREA& area) = 0;
    // The areas as edited, in the record's reference size.
    virtual _NET_DEV_AREA GetAreas() const = 0;
    virtual void EnableEdit(bool on) = 0;
    virtual void ClearAreas() = 0;
    virtual void SetFullScreenArea() = 0;
    // The operator changed the areas since SetAreas.
    virtual bool edited() const = 0;
    // Where an editor that draws over the picture hands its drawing objects
    // (the page's preview); null takes one back.
    virtual void SetHandOver(std::function<void(CDrawVideoDCBase*)>) {}
};

using AreaEditorFactory = std::function<std::unique_ptr<AreaEditor>(ui::Window* page)>;
// The factory the motion and blind pages use (CAreaGridEditor unless the
// program sets another).
AreaEditorFactory& AreaEditorMaker();

class CAreaGridEditor : public ui::Window, public AreaEditor {
public:
    enum : int { IDC_COUNT = 2047, IDC_FIRST_BOX = 2060 };
    explicit CAreaGridEditor(ui::Window* parent);
    ~CAreaGridEditor() override;

    ui::Window& window() override { return *this; }
    HWND video() override;
    void SetAreas(const _NET_DEV_AREA& area) override;
    _NET_DEV_AREA GetAreas() const override;
    void EnableEdit(bool on) override;
    void ClearAreas() override;
    void SetFullScreenArea() override;
    bool edited() const override { return edited_; }

    // Rectangle r's side s (0 left, 1 top, 2 right, 3 bottom).
    QSpinBox* box(int r, int s) const;
    QSpinBox* count() const;

private:
    void Show();
    _NET_DEV_AREA area_{};
    std::unique_ptr<ui::Window> video_;
    QLabel* reference_ = nullptr;
    bool edited_ = false;
    bool showing_ = false;
};

}  // namespace pages
