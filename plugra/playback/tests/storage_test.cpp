// The storage folder, path containment and the local listings, on a made tree
// in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QWidget>

#include "base/base64.h"
#include "base/pending_file.h"
#include "base/testing/planted.h"
#include "local_storage.h"
#include "storage_folder.h"
#include "test_app.h"

namespace fs = std::filesystem;
using namespace plugra;

namespace {

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Storage : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plugra_storage_XXXXXX";
        top = fs::path(mkdtemp(tmpl));
        module = top / "module";
        root = top / "store";
        outside = top / "outside";
        fs::create_directories(module);
        fs::create_directories(root);
        fs::create_directories(outside);
        Write(outside / "secret.jpg", "SECRET");
        Write(module / kStorageIni, "[Lang]\nType=1\n[FilePath]\nDir=" + root.string() + "\n");
        folder = std::make_unique<StorageFolder>(module.string());
        storage = std::make_unique<CLocalStorage>(*folder);
        storage->make_cover = [this](const std::string& rec, const std::string& cover) {
            covers_made.push_back(rec);
            std::ofstream out(cover, std::ios::binary);  // the folder must be there
            out << "COVER:" + fs::path(rec).filename().string();
            return bool(out);
        };
        storage->run_program = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        };
    }
    void TearDown() override { fs::remove_all(top); }

    fs::path Record(const std::string& day, const std::string& name) {
        const fs::path p = root / kRecordFiles / day / name;
        Write(p, "AVI");
        return p;
    }
    fs::path Capture(const std::string& day, const std::string& name, const std::string& bytes) {
        const fs::path p = root / kCaptureFiles / day / name;
        Write(p, bytes);
        return p;
    }
    // Paths of a page text, in order.
    static std::vector<std::string> Paths(const std::string& page) {
        std::vector<std::string> out;
        size_t at = 0;
        while ((at = page.find("'path':'", at)) != std::string::npos) {
            at += 8;
            out.push_back(page.substr(at, page.find("','", at) - at));
        }
        return out;
    }

    fs::path top, module, root, outside;
    std::unique_ptr<StorageFolder> folder;
    std::unique_ptr<CLocalStorage> storage;
    std::vector<std::string> covers_made;
    std::vector<std::vector<std::string>> started;
};

TEST(StorageNames, RecordAndCaptureNamesParseAsTheFolderSays) {
    struct Case {
        const char* day;
        const char* file;
        bool ok;
        const char* name;
        const char* time;
        const char* alltime;
    } cases[] = {
        {"2014-06-25", "camT-103131-103140.avi", true, "cam", "10:31:31", "9"},
        {"2014-06-25", "103131-103140.avi", true, "", "10:31:31", "9"},
        // Past midnight the day is counted, never a negative length.
        {"2014-06-25", "camT-235950-000010.avi", true, "cam", "23:59:50", "20"},
        // A T inside the name is the name's; the last T- begins the times.
        {"2014-06-25", "GATET-2T-080000-080100.avi", true, "GATET-2", "08:00:00", "60"},
        {"2014-06-25", "T-080000-080100.avi", true, "", "08:00:00", "60"},
        {"2014-06-25", "camT-080000.avi", true, "cam", "08:00:00", ""},  // still recording
        // A second record of the same second is "_2" after its begin; an end moved onto a
        // name that is taken gets "_2" after the end; a name may end in such a mark itself.
        {"2014-06-25", "camT-103131_2.avi", true, "cam", "10:31:31", ""},
        {"2014-06-25", "camT-103131_2-103140.avi", true, "cam", "10:31:31", "9"},
        {"2014-06-25", "camT-103131-103140_2.avi", true, "cam", "10:31:31", "9"},
        {"2014-06-25", "camT-103131_12-103140_3.avi", true, "cam", "10:31:31", "9"},
        {"2014-06-25", "cam_2T-103131-103140.avi", true, "cam_2", "10:31:31", "9"},
        {"2014-06-25", "camT-103131_-103140.avi", false, "", "", ""},
        {"2014-06-25", "camT-103131_x.avi", false, "", "", ""},
        {"2014-06-25", "103131_2-103140.avi", false, "", "", ""},  // the older form had none
        {"2014-06-25", "camT-250000-260000.avi", false, "", "", ""},
        {"2014-06-25", "camT-1031-103140.avi", false, "", "", ""},
        {"2014-06-25", "notes.txt", false, "", "", ""},
        {"2014-13-25", "camT-103131-103140.avi", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ParsedName p = ParseRecordName(c.day, c.file);
        EXPECT_EQ(p.ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.date, c.day);
        EXPECT_EQ(p.time, c.time);
        EXPECT_EQ(p.alltime, c.alltime);
    }
    EXPECT_TRUE(ParseCaptureName("2014-06-25", "camT-103131.jpg").ok);
    EXPECT_EQ(ParseCaptureName("2014-06-25", "103131.jpg").time, "10:31:31");
    EXPECT_EQ(ParseCaptureName("2014-06-25", "camT-103131.jpg").alltime, "");
    EXPECT_FALSE(ParseCaptureName("2014-06-25", "camT-103131.avi").ok);
    // The second and third picture of one second.
    EXPECT_EQ(ParseCaptureName("2014-06-25", "camT-103131_2.jpg").time, "10:31:31");
    EXPECT_EQ(ParseCaptureName("2014-06-25", "camT-103131_3.jpg").name, "cam");
    EXPECT_FALSE(ParseCaptureName("2014-06-25", "camT-103131-103140.jpg").ok);
}

// Every name the writers give records and pictures of one second is listed: the first, a
// second one's "_2", an end that found its name taken.
TEST_F(Storage, RecordsAndPicturesOfOneSecondAreAllListed) {
    const char* records[] = {"camT-100000.avi",          "camT-100000_2.avi",
                             "camT-100000-100010.avi",   "camT-100000_2-100010.avi",
                             "camT-100000-100010_2.avi", "camT-100000_2-100010_2.avi"};
    for (const char* r : records) Record("2014-06-25", r);
    for (const char* c : {"camT-100000.jpg", "camT-100000_2.jpg", "camT-100000_3.jpg"})
        Capture("2014-06-25", c, "JPG");
    storage->SetNumForOnePage(0);
    EXPECT_EQ(Paths(storage->ShowPicBox()).size(), std::size(records));
    EXPECT_EQ(Paths(storage->ShowCapture()).size(), 3u);
}

TEST(StorageNames, PageNamesEnterFileNamesOnlyAsSafeCharacters) {
    EXPECT_EQ(SafeImageName("cam-1_A"), "cam-1_A");
    EXPECT_EQ(SafeImageName("../../etc/passwd"), "etcpasswd");
    EXPECT_EQ(SafeImageName("a b'\"\\/\x01\xff门"), "ab");
    EXPECT_EQ(SafeImageName(std::string(500, 'x')).size(), kMaxImageName);
    EXPECT_EQ(RecordFileName("../x y", 10, 31, 31), "xyT-103131.avi");
    EXPECT_EQ(ClosedRecordFileName("xyT-103131.avi", 10, 31, 40), "xyT-103131-103140.avi");
    EXPECT_EQ(CaptureFileName("cam/1", 9, 5, 0), "cam1T-090500.jpg");
}

TEST(StorageNames, PictureRecordKeepsItsFieldsAndEscapesQuotes) {
    ParsedName p{true, "a'b\\c\"", "2014-06-25", "10:31:31", "9"};
    EXPECT_EQ(PictureRecord("QQ==", "//s//x'y.avi", p),
              "{'base64Stream':'QQ==','path':'//s//x\\'y.avi','imagename':'a\\'b\\\\c\\\"',"
              "'date':'2014-06-25','time':'10:31:31','alltime':'9'},");
    EXPECT_EQ(EscapeRecordText("a\nb"), "a\\u000ab");
}

TEST_F(Storage, HostilePathsAreRefusedAndNothingOutsideIsTouched) {
    const fs::path inside = Capture("2014-06-25", "camT-103131.jpg", "JPG");
    fs::create_symlink(outside / "secret.jpg", root / kCaptureFiles / "2014-06-25" / "link.jpg");
    fs::create_symlink(outside, root / kCaptureFiles / "2014-06-26");
    fs::create_symlink(inside, root / kCaptureFiles / "2014-06-25" / "inner.jpg");
    const std::string r = root.string();
    struct Case {
        std::string path;
        bool accepted;
        bool opens = false;
    } cases[] = {
        {r + "/CaptureFiles/2014-06-25/../../../outside/secret.jpg", false},
        {r + "/CaptureFiles/../../outside/secret.jpg", false},
        {r + "/CaptureFiles/2014-06-25/..", false},
        {(outside / "secret.jpg").string(), false},
        {"/etc/passwd", false},
        {"CaptureFiles/2014-06-25/camT-103131.jpg", false},  // relative
        {r + "/CaptureFiles/2014-06-25/link.jpg", false},    // link leading out
        {r + "/CaptureFiles/2014-06-26/secret.jpg", false},  // linked folder leading out
        {r + "/CaptureFiles/" + std::string(5000, 'a') + ".jpg", false},
        {r + "/CaptureFiles/2014-06-25/\xff\xfe.jpg", false},  // no UTF-8 text
        {r + "/CaptureFiles/2014-06-25/cam\0.jpg", false},
        {r, false, true},  // a folder: shown, not deleted
        {r + "/CaptureFiles", false, true},
        {r + "/Other/camT-103131.jpg", false},                   // outside the three trees
        {r + "/CaptureFiles/2014-06-25/inner.jpg", true, true},  // a link that stays inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 120));
        EXPECT_EQ(storage->OpenFolder(c.path), c.opens);
        EXPECT_EQ(storage->DeleteJpg(c.path) == 1, c.accepted);
        EXPECT_EQ(storage->RecordToPlay(c.path), "");  // not in RecordFiles
        storage->DeleteFilePath(c.path, c.path);
        EXPECT_EQ(Read(outside / "secret.jpg"), "SECRET");
        EXPECT_TRUE(fs::exists(outside));
        Write(inside, "JPG");  // the accepted case deleted it
    }
    // The accepted link was resolved: the file it names went, the link stayed.
    EXPECT_TRUE(fs::is_symlink(root / kCaptureFiles / "2014-06-25" / "inner.jpg"));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", r}));
    EXPECT_EQ(started[2], (std::vector<std::string>{"xdg-open", inside.parent_path().string()}));
}

// A folder whose name only begins with the name of the storage folder or of one of its trees
// is outside it: containment compares whole path components.
TEST_F(Storage, SiblingsSharingANamePrefixAreOutside) {
    const std::string r = root.string();
    const fs::path siblings[] = {
        root / (std::string(kCaptureFiles) + "2") / "2014-06-25" / "camT-103131.jpg",
        root / (std::string(kRecordFiles) + "2") / "2014-06-25" / "camT-103131-103140.avi",
        root / (std::string(kRecordCoverPics) + "2") / "2014-06-25" / "camT-103131-103140.jpg",
        fs::path(r + "2") / kCaptureFiles / "2014-06-25" / "camT-103131.jpg",
        fs::path(r + "2") / kRecordFiles / "2014-06-25" / "camT-103131-103140.avi",
    };
    for (const fs::path& p : siblings) {
        SCOPED_TRACE(p.string());
        Write(p, "KEEP");
        EXPECT_EQ(storage->DeleteJpg(p.string()), 0);
        storage->DeleteFilePath(p.string(), p.string());
        EXPECT_EQ(storage->RecordToPlay(p.string()), "");
        EXPECT_FALSE(storage->OpenFolder(p.string()));
        EXPECT_FALSE(storage->OpenFolder(p.parent_path().parent_path().string()));
        EXPECT_EQ(Read(p), "KEEP");
    }
    EXPECT_TRUE(started.empty());
    // An allowed base does not admit its sibling either.
    fs::create_directories(top / "base" / "in");
    fs::create_directories(top / "base2" / "in");
    StorageFolder allowing(module.string(), {(top / "base").string()});
    EXPECT_FALSE(allowing.SetSavePathFile((top / "base2" / "in").string()));
    EXPECT_TRUE(allowing.SetSavePathFile((top / "base" / "in").string()));
}

TEST_F(Storage, PagePathFormsResolveToTheSameFile) {
    const fs::path rec = Record("2014-06-25", "camT-103131-103140.avi");
    const std::string slashes = PagePathForm(rec.string());
    std::string backslashes = rec.string();
    for (auto& c : backslashes)
        if (c == '/') c = '\\';
    EXPECT_EQ(storage->RecordToPlay(slashes), rec.string());
    EXPECT_EQ(storage->RecordToPlay(backslashes), rec.string());
    EXPECT_EQ(
        storage->RecordToPlay(root.string() + "/./RecordFiles/2014-06-25/./camT-103131-103140.avi"),
        rec.string());
    EXPECT_TRUE(storage->OpenFolder(PagePathForm(root.string())));
    EXPECT_EQ(started.back(), (std::vector<std::string>{"xdg-open", root.string()}));
}

TEST_F(Storage, TheFolderChangesOnlyToAPickedOrAllowedFolder) {
    const fs::path other = top / "other";
    fs::create_directories(other / "sub");
    EXPECT_EQ(folder->GetFilePath(), root.string());
    EXPECT_FALSE(folder->SetSavePathFile(other.string()));  // the page alone cannot
    EXPECT_FALSE(folder->SetSavePathFile("/"));
    EXPECT_FALSE(folder->SetSavePathFile(other.string() + "/sub/.."));
    EXPECT_EQ(folder->GetFilePath(), root.string());

    folder->pick_folder = [&](QWidget*, const std::string& current, StorageFolder::Done done) {
        EXPECT_EQ(current, root.string());
        done(other.string());
    };
    std::string picked;
    folder->BrowseDir(nullptr, [&](const std::string& f) { picked = f; });
    EXPECT_EQ(picked, other.string());
    EXPECT_EQ(folder->GetFilePath(), root.string());  // picking does not store
    EXPECT_FALSE(folder->SetSavePathFile((other / "sub").string()));
    EXPECT_TRUE(folder->SetSavePathFile(PagePathForm(other.string())));
    EXPECT_EQ(folder->GetFilePath(), other.string());
    // Other sections of the file stay.
    EXPECT_NE(Read(module / kStorageIni).find("[Lang]\nType=1\n"), std::string::npos);
    for (const auto& e : fs::directory_iterator(module))
        EXPECT_EQ(base::temporary_writer(e.path().filename().string(), kStorageIni), 0)
            << e.path() << ": no temporary stays";

    StorageFolder allowing(module.string(), {top.string()});
    EXPECT_TRUE(allowing.SetSavePathFile((other / "sub").string()));
    EXPECT_FALSE(allowing.SetSavePathFile(outside.string() + "/../../"));
    EXPECT_EQ(allowing.GetFilePath(), (other / "sub").string());
}

// The folder picker opens in the storage folder, else in the user's home folder, as the suite's
// other file dialogs do (never in the working directory, nor in the program's folder); it runs
// without a loop of its own: BrowseDir returns with it open, and it answers when it closes.
TEST_F(Storage, ThePickerOpensInTheStorageFolderElseAtHome) {
    test_app();
    const fs::path home = top / "home", cwd = top / "cwd";
    fs::create_directories(home);
    fs::create_directories(cwd);
    const fs::path program =
        QDir(QCoreApplication::applicationDirPath()).canonicalPath().toStdString();
    const fs::path in_program = program / ("storage_test_" + std::to_string(getpid()));
    fs::create_directories(in_program);
    const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(cwd);
    const struct {
        const char* what;
        std::string dir;  // the ini's storage folder
        fs::path opens;
    } cases[] = {
        {"the storage folder", root.string(), root},
        {"none yet", "", home},
        {"one that is gone", (top / "gone").string(), home},
        {"one inside the program's folder", in_program.string(), home},
    };
    for (const auto& c : cases) {
        Write(module / kStorageIni, "[FilePath]\nDir=" + c.dir + "\n");
        QWidget owner;
        bool answered = false;
        std::string picked = "none";
        folder->BrowseDir(&owner, [&](const std::string& f) {
            answered = true;
            picked = f;
        });
        auto* picker = owner.findChild<QFileDialog*>();
        ASSERT_NE(picker, nullptr) << c.what;
        EXPECT_TRUE(picker->isVisible()) << c.what;
        EXPECT_FALSE(answered) << c.what;
        EXPECT_EQ(picker->directory().canonicalPath().toStdString(), c.opens.string()) << c.what;
        picker->reject();
        EXPECT_TRUE(answered) << c.what;
        EXPECT_EQ(picked, "") << c.what;
    }
    fs::current_path(saved_cwd);
    setenv("HOME", saved_home.c_str(), 1);
    fs::remove_all(in_program);
}

TEST_F(Storage, RecordsListNewestFirstInPagesWithTheirCovers) {
    // 7 records over three days.
    const char* days[] = {"2014-06-24", "2014-06-24", "2014-06-25", "2014-06-25",
                          "2014-06-25", "2014-06-26", "2014-06-26"};
    std::vector<fs::path> recs;
    for (int i = 0; i < 7; ++i)
        recs.push_back(Record(
            days[i], "camT-10000" + std::to_string(i) + "-10010" + std::to_string(i) + ".avi"));
    Write(root / kRecordFiles / "2014-06-25" / "notes.txt", "x");  // not a record
    storage->SetNumForOnePage(5);
    const std::string page1 = storage->ShowPicBox();
    EXPECT_EQ(storage->page_count(), 2);
    EXPECT_EQ(storage->current_page(), 1);
    const auto p1 = Paths(page1);
    ASSERT_EQ(p1.size(), 5u);
    EXPECT_EQ(p1[0], PagePathForm(recs[6].string()));
    EXPECT_EQ(p1[4], PagePathForm(recs[2].string()));
    EXPECT_EQ(page1.substr(0, 2), "[{");
    EXPECT_EQ(page1.substr(page1.size() - 4), "},];");
    // The cover of the newest, read back in Base64.
    const std::string cover = "COVER:camT-100006-100106.avi";
    EXPECT_NE(page1.find("{'base64Stream':'" + base::base64_encode(cover.data(), cover.size()) +
                         "','path':'" + p1[0] + "'"),
              std::string::npos);
    EXPECT_NE(page1.find("'imagename':'cam','date':'2014-06-26','time':'10:00:06','alltime':'60'"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(root / kRecordCoverPics / "2014-06-26" / "camT-100006-100106.jpg"));

    const auto p2 = Paths(storage->ShowNextPagePic());
    ASSERT_EQ(p2.size(), 2u);
    EXPECT_EQ(p2[1], PagePathForm(recs[0].string()));
    EXPECT_EQ(storage->ShowNextPagePic(), "");
    EXPECT_EQ(storage->ShowNextPageCapture(), "");  // another kind of listing
    EXPECT_EQ(covers_made.size(), 7u);
}

TEST_F(Storage, PageSizeZeroIsOnePageAndAnEmptyTreeListsNothing) {
    EXPECT_EQ(storage->ShowPicBox(), "");
    EXPECT_EQ(storage->current_page(), 0);
    EXPECT_EQ(storage->ShowNextPagePic(), "");
    for (int i = 0; i < 3; ++i) Capture("2014-06-25", "T-10000" + std::to_string(i) + ".jpg", "J");
    storage->SetNumForOnePage(0);
    EXPECT_EQ(Paths(storage->ShowCapture()).size(), 3u);
    EXPECT_EQ(storage->page_count(), 1);
    EXPECT_EQ(storage->ShowNextPageCapture(), "");
}

TEST_F(Storage, SearchesWalkTheDaysInOrderAndUseOnlyMadeCovers) {
    for (const char* d : {"2014-06-28", "2014-06-29", "2014-06-30", "2014-07-01", "2014-07-02",
                          "2014-07-03", "2014-12-31", "2015-01-01"})
        Record(d, std::string("T-080000-080010.avi"));
    Write(root / kRecordCoverPics / "2014-06-30" / "T-080000-080010.jpg", "C");
    storage->SetNumForOnePage(10);
    const auto found = Paths(storage->SearchRecVideo("2014-06-29", "2014-07-02"));
    ASSERT_EQ(storage->files().size(), 4u);
    EXPECT_NE(storage->files()[0].find("2014-06-29"), std::string::npos);
    EXPECT_NE(storage->files()[3].find("2014-07-02"), std::string::npos);
    // Only the record with a cover shows; no cover was taken.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("2014-06-30"), std::string::npos);
    EXPECT_TRUE(covers_made.empty());

    storage->SearchRecVideo("2014-12-31", "2015-01-01");
    EXPECT_EQ(storage->files().size(), 2u);
    EXPECT_EQ(storage->SearchRecVideo("2015-01-01", "2014-12-31"), "");
    EXPECT_EQ(storage->SearchRecVideo("2014-6-29", "2014-07-02"), "");
    EXPECT_EQ(storage->current_page(), 0);
}

TEST_F(Storage, ListingsFollowNoLinkOutOfTheTree) {
    Capture("2014-06-25", "camT-103131.jpg", "OWN");
    fs::create_symlink(outside / "secret.jpg",
                       root / kCaptureFiles / "2014-06-25" / "xT-103132.jpg");
    fs::create_directories(outside / "2014-06-27");
    Write(outside / "2014-06-27" / "yT-103133.jpg", "SECRET2");
    fs::create_symlink(outside / "2014-06-27", root / kCaptureFiles / "2014-06-27");
    const std::string all =
        storage->ShowCapture() + storage->SearchCapture("2014-01-01", "2014-12-31");
    EXPECT_EQ(Paths(all).size(), 2u);                    // the own capture, twice
    EXPECT_EQ(all.find("U0VDUkVU"), std::string::npos);  // "SECRET" in Base64
}

TEST_F(Storage, CoversAreNeverWrittenThroughALinkOut) {
    Record("2014-06-25", "camT-103131-103140.avi");
    fs::create_symlink(outside, root / kRecordCoverPics);
    EXPECT_EQ(storage->ShowPicBox(), "[];");
    EXPECT_FALSE(fs::exists(outside / "2014-06-25"));
    fs::remove(root / kRecordCoverPics);
    fs::create_directories(root / kRecordCoverPics / "2014-06-25");
    fs::create_symlink(outside / "secret.jpg",
                       root / kRecordCoverPics / "2014-06-25" / "camT-103131-103140.jpg");
    EXPECT_EQ(storage->ShowPicBox(), "[];");
    EXPECT_TRUE(covers_made.empty());
    EXPECT_EQ(Read(outside / "secret.jpg"), "SECRET");
}

TEST_F(Storage, DeletingRemovesTheFilesAndTheLastEmptyDayFolder) {
    const fs::path a = Record("2014-06-25", "camT-103131-103140.avi");
    const fs::path b = Record("2014-06-26", "camT-103131-103140.avi");
    storage->SetNumForOnePage(5);
    storage->ShowPicBox();
    const fs::path cover = root / kRecordCoverPics / "2014-06-26" / "camT-103131-103140.jpg";
    ASSERT_TRUE(fs::exists(cover));
    storage->DeleteFilePath(PagePathForm(b.string()), PagePathForm(cover.string()));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(cover));
    EXPECT_FALSE(fs::exists(b.parent_path()));
    EXPECT_FALSE(fs::exists(cover.parent_path()));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(storage->files().size(), 2u);  // the listing is not changed

    const fs::path c = Capture("2014-06-25", "camT-103131.jpg", "J");
    EXPECT_EQ(storage->DeleteJpg(PagePathForm(c.string())), 1);
    EXPECT_EQ(storage->DeleteJpg(PagePathForm(c.string())), 0);
    EXPECT_FALSE(fs::exists(c.parent_path()));
}

TEST_F(Storage, LargePicturesAndUnreadableCoversLeaveTheirRecordOut) {
    Capture("2014-06-25", "aT-100000.jpg", std::string(kMaxPictureBytes, 'x'));
    Capture("2014-06-25", "bT-100001.jpg", std::string(kMaxPictureBytes + 1, 'x'));
    const std::string page = storage->ShowCapture();
    EXPECT_EQ(Paths(page).size(), 1u);
    EXPECT_NE(page.find("aT-100000"), std::string::npos);
    storage->make_cover = nullptr;  // no cover can be made
    Record("2014-06-25", "T-080000-080010.avi");
    EXPECT_EQ(storage->ShowPicBox(), "[];");
}

}  // namespace

namespace {

// Each registered origin's pages reach only the files their origin made: over one storage
// folder, a page of one origin lists, plays, opens and deletes its own records and pictures and
// none of another origin's (a page of any registered origin could delete every other's
// recordings through DeleteFilePath before), nor the files made before origins were told apart.
TEST_F(Storage, EachOriginsPagesReachOnlyItsOwnFiles) {
    const std::string a_origin = "https://portal.example.com", b_origin = "http://127.0.0.1:8080";
    EXPECT_EQ(OriginFolderName(a_origin), "https_3A_2F_2Fportal.example.com");
    EXPECT_EQ(OriginFolderName(b_origin), "http_3A_2F_2F127.0.0.1_3A8080");
    EXPECT_NE(OriginFolderName("http://a_b"), OriginFolderName("http://a:b"));
    StorageFolder a_folder(module.string()), b_folder(module.string());
    a_folder.SetOrigin(a_origin);
    b_folder.SetOrigin(b_origin);
    EXPECT_EQ(a_folder.Dir(), root.string()) << "the page's storage folder is the user's";
    EXPECT_EQ(a_folder.Files(), (root / OriginFolderName(a_origin)).string());
    CLocalStorage a(a_folder), b(b_folder);
    for (CLocalStorage* s : {&a, &b}) {
        s->make_cover = [](const std::string&, const std::string& cover) {
            return bool(std::ofstream(cover) << "COVER");
        };
        s->run_program = [](const std::vector<std::string>&) { return true; };
    }
    const fs::path a_files = a_folder.Files(), b_files = b_folder.Files();
    const fs::path a_record = a_files / kRecordFiles / "2014-06-25" / "camT-103131-103140.avi";
    const fs::path a_capture = a_files / kCaptureFiles / "2014-06-25" / "camT-103131.jpg";
    const fs::path b_record = b_files / kRecordFiles / "2014-06-25" / "camT-113131-113140.avi";
    const fs::path before = Record("2014-06-25", "camT-093131-093140.avi");
    Write(a_record, "AVI A");
    Write(a_capture, "JPG A");
    Write(b_record, "AVI B");
    a.SetNumForOnePage(10);
    b.SetNumForOnePage(10);
    EXPECT_EQ(Paths(b.ShowPicBox()), std::vector<std::string>{PagePathForm(b_record.string())});
    EXPECT_EQ(Paths(b.ShowCapture()), std::vector<std::string>{});
    EXPECT_EQ(Paths(a.ShowPicBox()), std::vector<std::string>{PagePathForm(a_record.string())});
    // Another origin's files and the older files are out of reach, whatever the page names.
    for (const fs::path& theirs : {a_record, before}) {
        SCOPED_TRACE(theirs.string());
        b.DeleteFilePath(PagePathForm(theirs.string()), "");
        EXPECT_TRUE(fs::exists(theirs)) << "a page deleted a file its origin did not make";
        EXPECT_EQ(b.RecordToPlay(PagePathForm(theirs.string())), "");
        EXPECT_FALSE(b.OpenFolder(PagePathForm(theirs.string())));
    }
    EXPECT_EQ(b.DeleteJpg(PagePathForm(a_capture.string())), 0);
    EXPECT_TRUE(fs::exists(a_capture));
    // Its own are its page's to delete; the storage folder itself opens for any.
    EXPECT_TRUE(b.OpenFolder(PagePathForm(root.string())));
    b.DeleteFilePath(PagePathForm(b_record.string()), "");
    EXPECT_FALSE(fs::exists(b_record));
    EXPECT_EQ(a.DeleteJpg(PagePathForm(a_capture.string())), 1);
    a.DeleteFilePath(PagePathForm(a_record.string()), "");
    EXPECT_FALSE(fs::exists(a_record));
    EXPECT_TRUE(fs::exists(before));
}

}  // namespace

namespace {

// Every level below the storage folder that a page's request walks (the origin's folder, the
// tree, the day's folder) with something there that is no folder of the user's own: a link to
// the same level of another origin's folder, a file, a FIFO, another user's folder holding
// files of the listed names. A listing or a search of that tree lists none of the files there,
// and the log names the level and what stands there; a delete, a play, an open of a file or
// folder named through that level leaves it alone. Before, the listings opened the tree and its
// days by path: a link as the origin's folder listed the other origin's files to this origin's
// pages, and another user's folder was listed and its files deleted.
TEST_F(Storage, ALevelThatIsNotTheControlsOwnListsAndReachesNothing) {
    using base::testing::Planted;
    const std::string mine = "https://portal.example.com", theirs = "http://127.0.0.1:8080";
    const std::string day = "2014-06-25";
    const struct {
        Planted planted;
        int level;  // 0 the origin's folder, 1 the tree, 2 the day's folder
        const char* said;
    } rows[] = {
        {Planted::nothing, 0, nullptr},
        {Planted::link, 0, "is a link, not a folder"},
        {Planted::link, 1, "is a link, not a folder"},
        {Planted::link, 2, "is a link, not a folder"},
        {Planted::file, 0, "is a file, not a folder"},
        {Planted::file, 1, "is a file, not a folder"},
        {Planted::file, 2, "is a file, not a folder"},
        {Planted::fifo, 0, "is a FIFO, not a folder"},
        {Planted::fifo, 1, "is a FIFO, not a folder"},
        {Planted::fifo, 2, "is a FIFO, not a folder"},
        {Planted::other_users_folder, 0, "is another user's folder"},
        {Planted::other_users_folder, 1, "is another user's folder"},
        {Planted::other_users_folder, 2, "is another user's folder"},
    };
    const struct {
        const char* what;
        bool records;
        bool search;
    } requests[] = {
        {"records listed", true, false},
        {"records searched", true, true},
        {"pictures listed", false, false},
        {"pictures searched", false, true},
    };
    StorageFolder mine_folder(module.string());
    mine_folder.SetOrigin(mine);
    const fs::path my_files = mine_folder.Files(), their_files = root / OriginFolderName(theirs);
    const std::string record = "camT-103131-103140.avi", picture = "camT-103131.jpg";
    // One origin's files: a record with its cover, a picture.
    auto fill = [&](const fs::path& files) {
        Write(files / kRecordFiles / day / record, "AVI");
        Write(files / kRecordCoverPics / day / "camT-103131-103140.jpg", "COVER");
        Write(files / kCaptureFiles / day / picture, "JPG");
    };
    for (const auto& row : rows) {
        for (const auto& request : requests) {
            SCOPED_TRACE(std::string(request.what) + ", " + (row.said ? row.said : "nothing") +
                         " at level " + std::to_string(row.level));
            if (row.planted == Planted::other_users_folder &&
                !base::testing::other_user_or_skip("another user's folder below the storage"))
                continue;
            fs::remove_all(my_files);
            fs::remove_all(their_files);
            fill(their_files);
            const std::string tree = request.records ? kRecordFiles : kCaptureFiles;
            const fs::path levels[] = {".", tree, fs::path(tree) / day};
            auto below = [&](const fs::path& files) {
                return row.level == 0 ? files : files / levels[row.level];
            };
            const fs::path at = below(my_files);
            fs::create_directories(at.parent_path());
            if (row.planted == Planted::nothing) {
                fill(my_files);
            } else {
                ASSERT_TRUE(base::testing::plant(row.planted, at, below(their_files)));
                // Another user's folder holds the same level's files, of the names listed.
                if (row.planted == Planted::other_users_folder)
                    fs::copy(below(their_files), at, fs::copy_options::recursive);
            }
            CLocalStorage pages(mine_folder);
            pages.make_cover = [](const std::string&, const std::string&) { return true; };
            std::vector<std::string> lines;
            size_t started = 0;
            pages.run_program = [&](const std::vector<std::string>&) {
                ++started;
                return true;
            };
            pages.log = [&](const std::string& line) { lines.push_back(line); };
            pages.SetNumForOnePage(10);
            const std::string listed =
                request.records
                    ? (request.search ? pages.SearchRecVideo(day, day) : pages.ShowPicBox())
                    : (request.search ? pages.SearchCapture(day, day) : pages.ShowCapture());
            const fs::path file = my_files / tree / day / (request.records ? record : picture);
            if (!row.said) {
                EXPECT_EQ(Paths(listed), std::vector<std::string>{PagePathForm(file.string())});
                EXPECT_TRUE(lines.empty()) << lines.front();
                continue;
            }
            EXPECT_EQ(Paths(listed), std::vector<std::string>{});
            EXPECT_EQ(pages.files(), std::vector<std::string>{})
                << "the files of a level not the control's own were listed";
            size_t told = 0;
            for (const std::string& line : lines)
                told += line.find(at.string() + " " + row.said) != std::string::npos;
            EXPECT_EQ(told, 1u) << (lines.empty() ? std::string("no line") : lines.front());
            // Named through the level, no file there is deleted, played or opened.
            const fs::path there =
                row.planted == Planted::link ? their_files / tree / day / file.filename() : file;
            const std::string named = PagePathForm(file.string());
            if (request.records) {
                EXPECT_EQ(pages.RecordToPlay(named), "");
                pages.DeleteFilePath(named, "");
            } else {
                EXPECT_EQ(pages.DeleteJpg(named), 0);
            }
            EXPECT_FALSE(pages.OpenFolder(named));
            if (row.planted == Planted::link || row.planted == Planted::other_users_folder) {
                EXPECT_TRUE(fs::exists(there)) << "a file was deleted through the level";
                // Nor is a folder shown through it (a file or a FIFO as the day shows the
                // tree that holds it, the control's own).
                EXPECT_FALSE(pages.OpenFolder(PagePathForm((my_files / tree / day).string())));
            }
            EXPECT_EQ(started, 0u);
        }
    }
    fs::remove_all(my_files);
}

}  // namespace
