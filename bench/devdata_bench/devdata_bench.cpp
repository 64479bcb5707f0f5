// The start-up reads of the local database with many devices. A file is
// filled with N devices of four channels each (in areas of 100 devices under
// the root), then each round times what the program's start does with it:
// open (InitSQLiteDatabase: tables, indexes, repairs) and the two passes that
// read every area, device and channel (the device manager's records and the
// device tree), first as the agent's reads alone, then, with --with-manager,
// through the manager and the tree model themselves. The first open of a file
// written without indexes (an older program's) is timed once per size.
//   devdata_bench [--devices=10000,100000] [--rounds=3] [--with-manager=1]
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "dev_data_agent.h"
#include "dev_tree_model.h"
#include "language.h"
#include "local_device_obj_mgr.h"

namespace {

// Runs SQL that returns no rows. On failure SQLite allocates the message, so it goes back through
// sqlite3_free, which accepts null.
bool exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "devdata_bench: %s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}

// Areas of 100 devices under the root, four channels per device, in one
// transaction through the file's own tables.
bool fill(const std::string& path, int devices) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    // Outside a transaction each INSERT would commit by itself. 100,000 devices make 1,000 areas,
    // 100,000 devices and 400,000 channels, or 501,000 commits.
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt *area = nullptr, *dev = nullptr, *ch = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO AreaMng (AreaID, AreaName, ParentAreaID) VALUES (?, ?, 1)",
                       -1, &area, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO DevMng (DevID, ServerName, DevIP, DevPort, ChannelNum, "
                       "LoginName, LoginPsw, AreaID, AutoLogin, RTSPPort, HTTPPort, RTMPPort, "
                       "IsP2PDevice) VALUES (?, ?, ?, 6000, 4, 'admin', '', ?, 0, 0, 0, 0, 0)",
                       -1, &dev, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO ChannelMng (DevID, ChNo, ChName, StreamType, ProtocolType) "
                       "VALUES (?, ?, ?, 0, 0)",
                       -1, &ch, nullptr);
    for (int i = 0; ok && i < devices; ++i) {
        // Area IDs start at 2 because 1 is the parent that every inserted area names. Devices 0 to
        // 99 go to area 2, and i = 250 goes to area 4.
        const int area_id = 2 + i / 100;
        // The first device of each hundred brings its area along, so the area row is there before
        // any device that refers to it.
        if (i % 100 == 0) {
            const std::string name = "Area " + std::to_string(area_id);
            sqlite3_bind_int(area, 1, area_id);
            // SQLITE_TRANSIENT makes SQLite take its own copy. The string dies with this block,
            // while the binding outlives the reset.
            sqlite3_bind_text(area, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            // A statement must be reset after its step before new values can be bound to it. Any
            // failure clears ok, which ends both loops and prevents the COMMIT.
            ok = sqlite3_step(area) == SQLITE_DONE && sqlite3_reset(area) == SQLITE_OK;
        }
        const std::string name = "Camera " + std::to_string(i + 1);
        // Spreads the index over the last three parts of the address so that each device gets a
        // different one: i = 70000 gives 1, 17 and 112.
        const std::string ip = "10." + std::to_string(i / 65536) + "." +
                               std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        sqlite3_bind_int(dev, 1, i + 1);
        sqlite3_bind_text(dev, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(dev, 3, ip.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(dev, 4, area_id);
        // Testing ok first keeps a failed area insert from being overwritten by a device insert
        // that succeeds.
        ok = ok && sqlite3_step(dev) == SQLITE_DONE && sqlite3_reset(dev) == SQLITE_OK;
        for (int c = 1; ok && c <= 4; ++c) {
            const std::string cname = "Channel0" + std::to_string(c);
            sqlite3_bind_int(ch, 1, i + 1);
            sqlite3_bind_int(ch, 2, c);
            sqlite3_bind_text(ch, 3, cname.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(ch) == SQLITE_DONE && sqlite3_reset(ch) == SQLITE_OK;
        }
    }
    // Statements are finalized before the close, since sqlite3_close refuses a connection that
    // still has some. Finalizing a null statement does nothing. If ok is false the transaction is
    // still open here, and closing rolls it back.
    sqlite3_finalize(area);
    sqlite3_finalize(dev);
    sqlite3_finalize(ch);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// Puts the file into the state of one written without indexes. Rows of sqlite_master with a null
// sql are the automatic indexes behind UNIQUE and PRIMARY KEY constraints; SQLite does not allow
// those to be dropped, so the query leaves them out.
bool drop_indexes(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                       -1, &st, nullptr);
    // Names are collected first and dropped after the query is finalized, because SQLite refuses
    // to drop an index while a SELECT is still running on the connection.
    while (sqlite3_step(st) == SQLITE_ROW)
        names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    bool ok = true;
    // exec stands left of &&, so the remaining indexes are still dropped after one fails.
    for (const std::string& n : names) ok = exec(db, ("DROP INDEX " + n).c_str()) && ok;
    sqlite3_close(db);
    return ok;
}

// One pass of the start's reads: the area tree, then each device's channels.
size_t read_pass(CDevDataAgent& agent) {
    std::vector<AreaTreeNode> tree;
    size_t channels = 0;
    // A failed read counts as no channels, which the caller's check of the total then catches.
    if (!agent.GetAreaTree(tree)) return 0;
    for (const AreaTreeNode& area : tree)
        for (const DeviceData& d : area.devices) {
            std::vector<ChannelData> list;
            agent.GetChannelOfDevice(d.DevID, list);
            channels += list.size();
        }
    return channels;
}

void print_spread(const char* what, const std::vector<double>& seconds) {
    const bench::Spread s = bench::spread(seconds);
    std::printf("  %-44s %8.3f / %8.3f / %8.3f s\n", what, s.min, s.median, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to 1, so there is a sample for every
    // spread.
    const int rounds = std::max(1, std::atoi(bench::arg(argc, argv, "--rounds", "3").c_str()));
    const bool with_manager = bench::arg(argc, argv, "--with-manager", "0") != "0";
    std::vector<int> sizes;
    std::stringstream list(bench::arg(argc, argv, "--devices", "10000,100000"));
    // Entries that are not positive numbers are skipped: "10000,,x" leaves just 10000.
    for (std::string item; std::getline(list, item, ',');)
        if (std::atoi(item.c_str()) > 0) sizes.push_back(std::atoi(item.c_str()));
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    std::printf("devdata_bench: load %s; min / median / max of %d rounds\n",
                bench::load_average().c_str(), rounds);

    for (const int devices : sizes) {
        std::string tmpl = "/tmp/devdata_bench.XXXXXX";
        // mkdtemp replaces the X's inside tmpl itself, hence the writable buffer.
        const std::string root = mkdtemp(tmpl.data());
        const std::string folder = root + "/QivDvrClient";
        {
            // This agent only creates the file and its tables. The block ends its life before fill
            // opens the same file through its own connection.
            CDevDataAgent agent;
            agent.SetDatabaseFolder(folder);
            if (!agent.InitSQLiteDatabase()) return 1;
        }
        const std::string path = folder + "/" + CDevDataAgent::kDatabaseFileName;
        if (!fill(path, devices) || !drop_indexes(path)) return 1;
        std::printf("%d devices, %d channels (%.1f MiB file)\n", devices, devices * 4,
                    double(std::filesystem::file_size(path)) / (1 << 20));
        {
            // Timed apart from the rounds, because this open finds full tables without indexes.
            // The rounds below open a file that has already been through it.
            CDevDataAgent agent;
            agent.SetDatabaseFolder(folder);
            const double t0 = bench::wall_now();
            if (!agent.InitSQLiteDatabase()) return 1;
            std::printf("  %-44s %8.3f s\n", "first open of a file without indexes",
                        bench::wall_now() - t0);
        }
        std::vector<double> open_s, passes_s, start_s, manager_s;
        for (int r = 0; r < rounds; ++r) {
            // A new agent each round, so that the open is measured again.
            CDevDataAgent agent;
            agent.SetDatabaseFolder(folder);
            const double t0 = bench::wall_now();
            if (!agent.InitSQLiteDatabase()) return 1;
            const double t1 = bench::wall_now();
            const size_t read = read_pass(agent) + read_pass(agent);
            const double t2 = bench::wall_now();
            // Two passes over four channels per device make eight: 10,000 devices must give
            // 80,000. Without this check an incomplete read would pass for a fast one.
            if (read != size_t(devices) * 8) {
                std::fprintf(stderr, "devdata_bench: read %zu channels\n", read);
                return 1;
            }
            open_s.push_back(t1 - t0);
            passes_s.push_back(t2 - t1);
            start_s.push_back(t2 - t0);
            // Runs after t2, so it does not enter the start-up figure. The records are loaded
            // before the tree is built on the same manager. The time is taken before both objects
            // are destroyed, which leaves their destruction out.
            if (with_manager) {
                const double t3 = bench::wall_now();
                CLocalDeviceObjMgr mgr;
                mgr.LoadRecords(agent);
                devtree::DevTreeModel tree(agent, mgr);
                tree.BuildTree();
                manager_s.push_back(bench::wall_now() - t3);
            }
        }
        print_spread("open (tables, indexes, repairs)", open_s);
        print_spread("two passes over areas, devices, channels", passes_s);
        // Spread of each round's own sum, so its median need not equal the two medians above added
        // together.
        print_spread("start-up reads in all", start_s);
        if (with_manager) print_spread("manager records and device tree", manager_s);
        std::filesystem::remove_all(root);
    }
    std::printf("load at the end %s\n", bench::load_average().c_str());
    return 0;
}
