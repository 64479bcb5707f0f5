/*
 * Lays out a channel page with one grid line per detector and describes its record fields in a
 * table. The base page builds the controls from that table as form rows. The constructor then
 * moves each detector's three controls out of the form into the grid, and adds the schedule and
 * save buttons below. The names, control ids and record rules share one index, so their order must
 * stay in step.
 */
#include "avd_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>

#include "bodies/pt_image_analysis.h"
#include "language.h"

namespace pages {
namespace {

using A = _NET_DEV_AVD_CFG;
using P = CIVSAVDCfgDlg;
const config::FieldChoice kLevelChoices[] = {
    {0, "0", 0}, {0, "1", 1}, {0, "2", 2}, {0, "3", 3}, {0, "4", 4}};
const config::FieldChoice kIntervalChoices[] = {
    {0, "0", 0},   {0, "1", 1},   {0, "2", 2},   {0, "3", 3},   {0, "4", 4},   {0, "5", 5},
    {0, "6", 6},   {0, "7", 7},   {0, "8", 8},   {0, "9", 9},   {0, "10", 10}, {0, "11", 11},
    {0, "12", 12}, {0, "13", 13}, {0, "14", 14}, {0, "15", 15}, {0, "16", 16}, {0, "17", 17},
    {0, "18", 18}, {0, "19", 19}, {0, "20", 20}};
// The detectors' names, in record order.
constexpr int kNames[P::kDetectors] = {1035, 1034, 2631, 1036, 1033};
constexpr int kTextSensitivity = 753, kTextInterval = 2630, kTextSeconds = 437;

// Expands to the three fields of detector i. The constructor later finds the controls by the same
// ids.
#define AVD_RULE(i)                                                                    \
    CFG_CHECK(A, Rules[i].Enable, P::kChecks[i], kNames[i]),                           \
        CFG_CHOICE(A, Rules[i].Level, P::kLevels[i], kTextSensitivity, kLevelChoices), \
        CFG_CHOICE(A, Rules[i].AlarmTimes, P::kIntervals[i], kTextInterval, kIntervalChoices)
const config::FieldSpec kFields[] = {
    CFG_CHECK(A, Enable, P::IDC_ENABLE, 734),
    AVD_RULE(0),
    AVD_RULE(1),
    AVD_RULE(2),
    AVD_RULE(3),
    AVD_RULE(4),
};
#undef AVD_RULE
// The week offset turns on the base class's schedule editing. The two -1 values mean the record
// has no item number to write and the page has no linkage button.
const ChooserSpec kSpec{{51, sizeof(A), kFields},
                        P::IDC_CHANNEL,
                        ChooserItems::kChannels,
                        int(offsetof(A, Week)),
                        -1,
                        -1,
                        P::IDC_SCHEDULE};

QLabel* Label(int text) { return new QLabel(QString::fromStdString(GetXmlString(text))); }

}  // namespace

CIVSAVDCfgDlg::CIVSAVDCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kSpec) {
    // One line per detector: its switch, sensitivity and interval.
    auto* grid = new QGridLayout;
    content()->addLayout(grid);
    for (int i = 0; i < kDetectors; ++i) {
        int column = 0;
        for (int id : {kChecks[i], kLevels[i], kIntervals[i]}) {
            // takeRow removes the row without deleting its widgets, so the same controls can be
            // placed in the grid.
            QFormLayout::TakeRowResult row = form()->takeRow(item(id));
            QWidget* label = row.labelItem ? row.labelItem->widget() : nullptr;
            if (id == kChecks[i])
                delete label;  // a check box carries its own text
            else if (label)
                grid->addWidget(label, i, column++);
            // The columns come out as check 0, sensitivity label 1 and list 2, interval label 3
            // and list 4. The seconds text then lands in 5, and the empty column 6 takes the spare
            // width.
            grid->addWidget(item(id), i, column++);
            // The caller owns the layout items after takeRow. Deleting them leaves the widgets
            // alive.
            delete row.labelItem;
            delete row.fieldItem;
        }
        grid->addWidget(Label(kTextSeconds), i, column);
    }
    grid->setColumnStretch(6, 1);
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

}  // namespace pages
