/*
 * Looks for controls in a shown window that are cut off, overlap or are too small for their text,
 * and describes each problem in words. Collect walks the visible widgets down to the controls and
 * works out which part of each shows. LayoutProblems compares these parts pairwise and hands each
 * control to the check for its kind, which takes the room from the widget or its style and the
 * need from the font or a size hint. ShootAndCheck first lets Settle wait for the places to stop
 * changing, because a layout still moving would give false problems.
 */
#include "layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <cstdlib>

namespace uitest {
namespace {

// Names a widget so that a reader can find it: a label with ctrl_id 5 and the text Save reads
// QLabel #5 "Save".
std::string Describe(const QWidget* w) {
    std::string out = w->metaObject()->className();
    const QVariant id = w->property("ctrl_id");
    if (id.isValid()) out += " #" + std::to_string(id.toInt());
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* g = qobject_cast<const QGroupBox*>(w))
        text = g->title();
    else if (auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentText();
    else if (auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->text();
    if (!text.isEmpty()) {
        // A text of 41 characters or more becomes its first 37 and three dots, 40 in all.
        if (text.size() > 40) text = text.left(37) + "...";
        out += " \"" + text.toStdString() + "\"";
    }
    return out;
}

// Decides where Collect and CheckGroupTitles stop: a control is taken as a whole, while anything
// else is walked into for its children.
bool IsControl(const QWidget* w) {
    // Tested first because QScrollArea is also a QAbstractScrollArea, which counts as a control
    // below.
    if (qobject_cast<const QScrollArea*>(w) || qobject_cast<const QGroupBox*>(w)) return false;
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
        qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
        qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QProgressBar*>(w) ||
        qobject_cast<const QTabBar*>(w))
        return true;
    // A widget without visible children draws itself (a picture, a video area).
    for (const QObject* o : w->children())
        if (auto* c = qobject_cast<const QWidget*>(o); c && !c->isWindow() && c->isVisible())
            return false;
    return true;
}

// The scroll area whose view `w` is, if any.
bool IsScrollView(const QWidget* w) {
    const auto* area =
        w->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

// A control with some part in view; fully hidden ones do not get this far.
struct Control {
    QWidget* w;
    QRect shown;  // in the window's coordinates, the part not scrolled away
};

// Goes down through containers but not into controls, so the line edit inside an editable combo
// box is not reported as overlapping it.
void Collect(QWidget* window, QWidget* parent, std::vector<Control>& out,
             std::vector<std::string>& problems) {
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // A child that is a window of its own, such as a dialog, has its own layout and is not
        // part of this one.
        if (!w || w->isWindow() || !w->isVisible()) continue;
        if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->count() == 0)
            continue;  // draws nothing
        // A grip over the edges of its neighbours (a splitter's) draws nothing either.
        if (w->property(kDrawsNothing).toBool()) continue;
        if (!IsControl(w)) {
            Collect(window, w, out, problems);
            continue;
        }
        const QRect full(w->mapTo(window, QPoint(0, 0)), w->size());
        QRect shown = full;
        // Narrows the visible part ancestor by ancestor: a control 100 wide at x 50 in a box 120
        // wide at x 0 keeps 70 pixels. A further ancestor is reported only if it cuts away more.
        for (QWidget* a = w->parentWidget(); a && a != window; a = a->parentWidget()) {
            const QRect box(a->mapTo(window, QPoint(0, 0)), a->size());
            const QRect inside = shown & box;
            // What a scroll view hides can be scrolled to, so it narrows the visible part without
            // being a problem.
            if (inside != shown && !IsScrollView(a))
                problems.push_back(Describe(w) + " is cut off by " + Describe(a));
            shown = inside;
        }
        const QRect inside = shown & window->rect();
        if (inside != shown) problems.push_back(Describe(w) + " is cut off by the window");
        shown = inside;
        // A control scrolled fully out of view has an empty part and gets no further check, for
        // overlap or for text.
        if (!shown.isEmpty()) out.push_back({w, shown});
    }
}

// The widest line counts, and a mnemonic's ampersand takes no room: "&Open" is measured as "Open".
int TextWidth(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, fm.size(Qt::TextShowMnemonic, line).width());
    return widest;
}

void CheckLabel(QLabel* l, std::vector<std::string>& problems) {
    // A label with a picture shows that instead of text, so there is no text to measure.
    if (l->text().isEmpty() || !l->pixmap().isNull()) return;
    const QRect room =
        l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    // With AutoText the toolkit guesses the format from the text; the same guess is made here, or
    // tags would be measured as visible words.
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    // Plain text without wrapping is judged by width alone.
    if (!l->wordWrap() && !rich) {
        const int need = TextWidth(QFontMetrics(l->font()), l->text());
        if (need > room.width())
            problems.push_back(Describe(l) + " is cut: needs " + std::to_string(need) +
                               " pixels, has " + std::to_string(room.width()));
        return;
    }
    // Laid out as the label lays it out (a word longer than a line is broken
    // where it must): no line wider than the room, every line within the height.
    int wide = 0, high = 0;
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        // The document's default margin would be added to the need, though the room has already
        // lost the label's own margin.
        doc.setDocumentMargin(0);
        doc.setHtml(l->text());
        // A width of -1 turns wrapping off, so idealWidth below gives the longest unwrapped line.
        doc.setTextWidth(l->wordWrap() ? room.width() : -1);
        wide = int(std::ceil(doc.idealWidth()));
        high = int(std::ceil(doc.size().height()));
    } else {
        const QFontMetrics fm(l->font());
        // Each line break in the text starts a layout of its own, and the heights add up: three
        // lines with a spacing of 15 need 45 pixels.
        for (const QString& paragraph : l->text().split('\n')) {
            QTextLayout layout(paragraph, l->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width must be set before the line is measured, as it decides which words the
                // line takes.
                line.setLineWidth(room.width());
                wide = std::max(wide, int(std::ceil(line.naturalTextWidth())));
                high += fm.lineSpacing();
            }
            layout.endLayout();
        }
    }
    // Width is judged first, so a label failing both ways is reported once, for its width.
    if (wide > room.width())
        problems.push_back(Describe(l) + " is cut: needs " + std::to_string(wide) +
                           " pixels, has " + std::to_string(room.width()));
    else if (high > room.height())
        problems.push_back(Describe(l) + " is cut: its lines need " + std::to_string(high) +
                           " pixels of height, has " + std::to_string(room.height()));
}

void CheckButton(QAbstractButton* b, std::vector<std::string>& problems) {
    if (b->text().isEmpty()) return;
    QStyleOptionButton opt;
    // Takes over the button's state, font and rectangle, from which the style computes the room.
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    // The style gives the part beside a check or radio mark, or inside a push button's frame.
    // Other buttons, tool buttons among them, are taken to have a border of 3 pixels: 60 wide
    // leaves 54.
    QRect room;
    if (qobject_cast<QCheckBox*>(b))
        room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    else if (qobject_cast<QRadioButton*>(b))
        room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    else if (qobject_cast<QPushButton*>(b))
        room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    else
        room = b->rect().adjusted(3, 3, -3, -3);
    int need = TextWidth(b->fontMetrics(), b->text());
    // The icon stands beside the text with a gap of 4: a 16 pixel icon and 50 of text need 70.
    if (!b->icon().isNull()) need += b->iconSize().width() + 4;
    if (need > room.width())
        problems.push_back(Describe(b) + " is cut: needs " + std::to_string(need) +
                           " pixels, has " + std::to_string(room.width()));
}

void CheckCombo(QComboBox* c, std::vector<std::string>& problems) {
    // Only the height is held against the hint; the width is judged by the current text, so a
    // longer entry in the list does not matter.
    const QSize least = c->minimumSizeHint();
    if (c->height() < least.height())
        problems.push_back(Describe(c) + " is squashed: " + std::to_string(c->height()) +
                           " pixels high, needs " + std::to_string(least.height()));
    if (c->currentText().isEmpty()) return;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.currentText = c->currentText();
    // The edit field leaves out the frame and the drop-down arrow.
    const QRect room =
        c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // Unlike TextWidth, this counts an ampersand as a character, since an item's text has no
    // mnemonic.
    int need = c->fontMetrics().horizontalAdvance(c->currentText());
    if (!c->itemIcon(c->currentIndex()).isNull()) need += c->iconSize().width() + 4;
    if (need > room.width())
        problems.push_back(Describe(c) + " shows its text cut: needs " + std::to_string(need) +
                           " pixels, has " + std::to_string(room.width()));
}

// Despite the name, LayoutProblems sends line edits and spin boxes here. Only their size is
// compared, not their text, which may be longer than the field.
void CheckBox(QWidget* w, std::vector<std::string>& problems) {
    const QSize least = w->minimumSizeHint();
    if (w->width() < least.width() || w->height() < least.height())
        problems.push_back(Describe(w) + " is squashed: " + std::to_string(w->width()) + "x" +
                           std::to_string(w->height()) + ", needs " +
                           std::to_string(least.width()) + "x" + std::to_string(least.height()));
}

void CheckTabs(QTabBar* bar, std::vector<std::string>& problems) {
    // The style's padding is part of a tab's width: a text of 40 with a padding of 24 needs 64.
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        const int need = TextWidth(bar->fontMetrics(), bar->tabText(i)) + space;
        if (need > bar->tabRect(i).width())
            problems.push_back(Describe(bar) + " tab \"" + bar->tabText(i).toStdString() +
                               "\" is cut");
    }
}

void CheckHeader(QHeaderView* h, const std::string& owner, std::vector<std::string>& problems) {
    // Also leaves early for a hidden header or a view without a model, which have no column titles
    // to measure.
    if (!h->isVisible() || h->orientation() != Qt::Horizontal || !h->model()) return;
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int s = 0; s < h->count(); ++s) {
        // A column of zero width shows nothing, so it is treated like a hidden one.
        if (h->isSectionHidden(s) || h->sectionSize(s) == 0) continue;
        const QString text = h->model()->headerData(s, Qt::Horizontal).toString();
        if (text.isEmpty()) continue;
        // The margin stands on both sides: a title of 50 with a margin of 4 needs 58.
        const int need = h->fontMetrics().horizontalAdvance(text) + 2 * margin;
        if (need > h->sectionSize(s))
            problems.push_back(owner + " column \"" + text.toStdString() + "\" is cut: needs " +
                               std::to_string(need) + " pixels, has " +
                               std::to_string(h->sectionSize(s)));
    }
}

// The rows in view of a tree or a list: each shows its whole text unless the
// view scrolls sideways.
void CheckRows(QAbstractItemView* v, std::vector<std::string>& problems) {
    // Tables are left out here; only their column titles are checked, by CheckHeader.
    if (!v->model() || qobject_cast<QTableView*>(v)) return;
    if (auto* list = qobject_cast<QListView*>(v); list && list->viewMode() == QListView::IconMode)
        return;
    // With the scroll bar showing, the rest of a row can be reached, so the room below is set
    // equal to the need and nothing is reported.
    const bool scrolls = v->horizontalScrollBar()->isVisible();
    // A base for each row's size hint. The delegate measures with this font and icon size, so they
    // must match what the view draws with.
    QStyleOptionViewItem opt;
    opt.initFrom(v);
    opt.font = v->font();
    opt.decorationSize = v->iconSize().isValid()
                             ? v->iconSize()
                             : QSize(v->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                     v->style()->pixelMetric(QStyle::PM_SmallIconSize));
    opt.features = QStyleOptionViewItem::HasDisplay;
    const QRect port = v->viewport()->rect();
    std::vector<QModelIndex> rows;
    if (auto* tree = qobject_cast<QTreeView*>(v)) {
        // Starts at the row at the top of the view and steps down, into expanded branches only.
        // Stopping at the first row below the view keeps a long tree cheap.
        for (QModelIndex i = tree->indexAt(QPoint(1, 1)); i.isValid(); i = tree->indexBelow(i)) {
            if (tree->visualRect(i).top() > port.bottom()) break;
            rows.push_back(i);
        }
    } else {
        const QModelIndex top = v->indexAt(QPoint(1, 1));
        // With no item at the top corner the walk starts at row 0; an empty list has no rows and
        // adds none.
        for (int r = top.isValid() ? top.row() : 0; r < v->model()->rowCount(v->rootIndex()); ++r) {
            const QModelIndex i = v->model()->index(r, 0, v->rootIndex());
            if (v->visualRect(i).top() > port.bottom()) break;
            rows.push_back(i);
        }
    }
    for (const QModelIndex& i : rows) {
        const QRect at = v->visualRect(i);
        // A row that lies wholly outside the view has nothing on show to be cut.
        if (!at.intersects(port)) continue;
        const QString text = i.data().toString();
        if (text.isEmpty()) continue;
        // A copy for each row, so the icon flag set for one does not carry over to the next.
        QStyleOptionViewItem o = opt;
        if (!i.data(Qt::DecorationRole).isNull()) o.features |= QStyleOptionViewItem::HasDecoration;
        const int need = v->itemDelegateForIndex(i)->sizeHint(o, i).width();
        // The room ends at the row's or the view's edge, whichever comes first. A row 200 wide at
        // x 20 in a view 150 wide has min(200, 149 + 1 - 20) = 130; the 1 is there because right()
        // is the last pixel inside.
        const int room = scrolls ? need : std::min(at.width(), port.right() + 1 - at.left());
        if (need > room)
            problems.push_back(Describe(v) + " row \"" + text.toStdString() + "\" is cut: needs " +
                               std::to_string(need) + " pixels, has " + std::to_string(room));
    }
}

// Group boxes are containers, so Collect does not list them and their titles need a walk of their
// own.
void CheckGroupTitles(QWidget* parent, std::vector<std::string>& problems) {
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisible()) continue;
        if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty()) {
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            // A check box moves the title along, so the style has to know of it to place the
            // label.
            if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
            const QRect label =
                g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            // right() is the label's last pixel: in a box 100 wide it may be 99 at most.
            if (label.right() >= g->width())
                problems.push_back(Describe(g) + " shows its title cut");
        }
        if (!IsControl(w)) CheckGroupTitles(w, problems);
    }
}

}  // namespace

std::vector<std::string> LayoutProblems(QWidget* window, const QRect& screen) {
    std::vector<std::string> problems;
    // Includes the window manager's frame. Only the size is compared, not where the window stands.
    const QRect frame = window->frameGeometry();
    if (frame.width() > screen.width() || frame.height() > screen.height())
        problems.push_back(Describe(window) + " is " + std::to_string(frame.width()) + "x" +
                           std::to_string(frame.height()) + ", larger than the screen");
    std::vector<Control> controls;
    Collect(window, window, controls, problems);
    CheckGroupTitles(window, problems);
    for (size_t i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i].w;
        // Starting at i + 1 takes each pair once. Controls that only touch do not intersect: one
        // over pixels 0 to 49 and one from 50 on are fine.
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].shown.intersects(controls[j].shown))
                problems.push_back(Describe(w) + " overlaps " + Describe(controls[j].w));
        // Kinds without a branch, such as sliders and progress bars, are checked only for overlap
        // and for being cut off.
        if (auto* l = qobject_cast<QLabel*>(w))
            CheckLabel(l, problems);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            CheckButton(b, problems);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            CheckCombo(c, problems);
        else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            CheckBox(w, problems);
        else if (auto* t = qobject_cast<QTabBar*>(w))
            CheckTabs(t, problems);
        else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            CheckRows(v, problems);
            // A plain list has no column header, so only trees and tables go on to CheckHeader.
            if (auto* tv = qobject_cast<QTreeView*>(v))
                CheckHeader(tv->header(), Describe(v), problems);
            else if (auto* tb = qobject_cast<QTableView*>(v))
                CheckHeader(tb->horizontalHeader(), Describe(v), problems);
        }
    }
    return problems;
}

std::string JoinProblems(const std::vector<std::string>& problems) {
    std::string out;
    // Each problem starts on a new, indented line, so the result can follow a message directly; no
    // problems give an empty string.
    for (const std::string& p : problems) out += "\n  " + p;
    return out;
}

// Runs the event loop in rounds and returns true once three rounds in a row changed nothing, which
// takes at least about 30 ms. False means the deadline passed first.
bool Settle(QWidget* window, int deadline_ms) {
    // Every widget's place and size in the window; hidden ones count too (a
    // layout may still show or hide one).
    auto places = [window] {
        // The window itself comes first, so its own move or resize counts. A child added or
        // removed changes the list's length and counts too.
        std::vector<std::pair<QRect, bool>> all{{window->geometry(), window->isVisible()}};
        for (const QWidget* w : window->findChildren<QWidget*>())
            all.emplace_back(QRect(w->mapTo(window, QPoint(0, 0)), w->size()), w->isVisible());
        return all;
    };
    QDeadlineTimer deadline(deadline_ms);
    auto last = places();
    int calm = 0;
    while (!deadline.hasExpired()) {
        // Pending layout requests are carried out before the wait, so their effect is seen in this
        // round.
        QCoreApplication::sendPostedEvents();
        QTest::qWait(10);  // the round's timers and window system events
        auto now = places();
        // One change sets the count back to 0: a pause of two rounds between two moves is not
        // taken for calm.
        calm = now == last ? calm + 1 : 0;
        if (calm >= 3) return true;
        last = std::move(now);
    }
    return false;
}

// Waits, takes the picture, then measures, so the picture shows the window as it was just before
// the check.
std::vector<std::string> ShootAndCheck(QWidget* window, const std::string& name, int language) {
    const bool settled = Settle(window);
    const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
    // Without a folder in the environment, or with an empty one, no picture is saved but the check
    // still runs.
    if (dir && dir[0]) {
        // Language 1 gives the ending _en, any other value _zh, so the pictures of both languages
        // can lie side by side.
        const QString file = QString::fromStdString(std::string(dir) + "/" + name +
                                                    (language == 1 ? "_en" : "_zh") + ".png");
        // On a real server the screen as the operator sees it; else the window's own drawing.
        if (QGuiApplication::platformName() == "xcb") {
            // Takes 2 pixels more on each side of the frame. Window 0 stands for the whole screen,
            // so another window lying on top would be in the picture too.
            const QRect r = window->frameGeometry().adjusted(-2, -2, 2, 2);
            QGuiApplication::primaryScreen()
                ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                .save(file);
        } else {
            window->grab().save(file);
        }
    }
    // Measured even when the window did not settle; the extra entry below then tells why the other
    // problems may be passing ones.
    std::vector<std::string> problems = LayoutProblems(window);
    if (!settled) problems.push_back(Describe(window) + ": its controls still moved after 10 s");
    return problems;
}

}  // namespace uitest
