// A database in a folder of its own, a device manager over it and the tree
// model built from both; helpers to add areas and devices.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../data/tests/dev_data_test_util.h"
#include "dev_tree_model.h"
#include "local_device_obj_mgr.h"

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
        model = std::make_unique<devtree::DevTreeModel>(db, mgr);
        mgr.SetDevTreeDlg(model.get());
    }
    void TearDown() override { mgr.SetDevTreeDlg(nullptr); }

    int Area(int parent, const std::string& name = "area") {
        AreaData a;
        a.AreaName = name;
        a.ParentAreaID = parent;
        EXPECT_TRUE(db.AddArea(a));
        return a.AreaID;
    }
    int Device(int area_id, const std::string& name, int channels) {
        DeviceData d;
        d.AreaID = area_id;
        d.DevIP = "127.0.0.1";
        d.ServerName = name;
        d.DevPort = 6000;
        d.ChannelNum = channels;
        d.LoginName = "admin";
        d.LoginPsw = "pw";
        d.AutoLogin = 0;
        EXPECT_TRUE(db.AddDevice(d)) << db.LastError().message;
        return d.DevID;
    }
    bool RowExists(int dev_id) {
        DeviceData d;  // the read succeeds without a row, leaving DevID 0
        return db.GetDeviceDataFromID(dev_id, d) && d.DevID == dev_id;
    }

    DevDataFolder dir;
    CDevDataAgent db;
    CLocalDeviceObjMgr mgr;
    std::unique_ptr<devtree::DevTreeModel> model;
};
