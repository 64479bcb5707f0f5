// The file manager's list filled with the rows of a device search, as the
// window fills it: the item model takes each answer page (512 rows) as one
// batch, until N rows; the time and the CPU per round, min / median / max.
// Twice: with the shown view updated and painted after every page (as when
// each page comes by itself), and painted once at the end (as when the pages
// come faster than the window paints). With --old=M the list widget the
// window used before (a cell item per column, every row's colours set again
// per added row) takes M rows one by one, for comparison.
//   filelist_bench [--rows=10000,100000] [--rounds=5] [--old=2048]
// Runs on the offscreen platform unless QT_QPA_PLATFORM names another.
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "check_list_ctrl.h"
#include "file_list_model.h"
#include "language.h"

namespace {

std::vector<int> numbers(const std::string& list) {
    std::vector<int> out;
    std::stringstream s(list);
    for (std::string item; std::getline(s, item, ',');) out.push_back(std::atoi(item.c_str()));
    return out;
}

// The rows of a day's search: a recording every 8 seconds.
std::vector<_NET_CU_RECORD_ENTRY> Page(int first, int count) {
    std::vector<_NET_CU_RECORD_ENTRY> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        _NET_CU_RECORD_ENTRY& e = rows[size_t(i)];
        e.RecordType = 2;
        e.Size = 200000;
        e.BeginTime = 1714550400u + uint32_t(first + i) * 8;
        e.EndTime = e.BeginTime + 5;
        std::snprintf(e.Property, sizeof e.Property, "ch0_%u.rec", e.BeginTime);
    }
    return rows;
}

struct Round {
    double wall, cpu;
};

Round FillModel(files::CFileListModel& model, QTableView& view, int rows, bool paint_each) {
    const double wall = bench::wall_now(), cpu = bench::process_cpu();
    model.Reset(files::CFileListModel::Kind::kRecords);
    for (int at = 0; at < rows; at += 512) {
        model.AppendRecords(Page(at, std::min(512, rows - at)));
        if (paint_each) QApplication::processEvents();
    }
    QApplication::processEvents();
    view.repaint();
    return {bench::wall_now() - wall, bench::process_cpu() - cpu};
}

Round FillOldList(CCheckListCtrl& list, int rows) {
    const double wall = bench::wall_now(), cpu = bench::process_cpu();
    list.setRowCount(0);
    for (int r = 0; r < rows; ++r) {
        const auto page = Page(r, 1);
        list.InsertItem(r, "");
        list.setItem(r, 1, new QTableWidgetItem(QString::number(r + 1)));
        list.setItem(r, 2, new QTableWidgetItem(QString::number(page[0].BeginTime)));
        list.setItem(r, 3, new QTableWidgetItem(QString::number(page[0].EndTime)));
        if (r % 512 == 511) QApplication::processEvents();
    }
    list.repaint();
    return {bench::wall_now() - wall, bench::process_cpu() - cpu};
}

void Print(const char* what, int rows, const std::vector<Round>& rounds) {
    std::vector<double> wall, cpu;
    for (const Round& r : rounds) {
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
    }
    const bench::Spread w = bench::spread(wall), c = bench::spread(cpu);
    std::printf("%-26s %7d rows: wall %.3f / %.3f / %.3f s, cpu %.3f / %.3f / %.3f s\n", what, rows,
                w.min, w.median, w.max, c.min, c.median, c.max);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    InitXmlString(SUITE_SOURCE_DIR "/data/Language/ENU.xml");
    const int rounds = std::max(1, std::atoi(bench::arg(argc, argv, "--rounds", "5").c_str()));
    const int old = std::atoi(bench::arg(argc, argv, "--old", "2048").c_str());
    std::printf("filelist_bench: load %s\n", bench::load_average().c_str());

    files::CFileListModel model;
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(900, 400);
    view.show();
    for (int rows : numbers(bench::arg(argc, argv, "--rows", "10000,100000")))
        for (bool paint_each : {true, false}) {
            std::vector<Round> r;
            for (int i = 0; i < rounds; ++i) r.push_back(FillModel(model, view, rows, paint_each));
            Print(paint_each ? "model, each page painted" : "model, painted once", rows, r);
        }
    if (old > 0) {
        CCheckListCtrl list;
        list.Init();
        list.setColumnCount(6);
        list.SetRowColors(true, 0xA0A0A0, 0xB4B4B4);
        list.resize(900, 400);
        list.show();
        std::vector<Round> r;
        for (int i = 0; i < std::min(rounds, 2); ++i) r.push_back(FillOldList(list, old));
        Print("old list", old, r);
    }
    std::printf("filelist_bench: load %s\n", bench::load_average().c_str());
    return 0;
}
