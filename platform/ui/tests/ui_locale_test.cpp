// The program's locale: a program made as the programs make theirs (its own process, the
// probe) shows the file dialog's dates and file kinds in its language, whatever the
// user's environment says, and leaves the environment and the C library's locale as the
// user had them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>
#include <fstream>
#include <map>

#include "base/testing/child_environment.h"
#include "base/testing/peer_process.h"
#include "ui_test_app.h"

namespace {

// The probe's lines, by their first field.
std::map<QString, QStringList> RunProbe(const QString& locale, const QString& folder,
                                        const std::vector<std::string>& env) {
    const std::vector<std::string> envp = base::testing::child_environment(env);
    std::string printed;
    std::map<QString, QStringList> out;
    if (base::testing::run_peer({LOCALE_PROBE, locale.toStdString(), folder.toStdString()},
                                &printed, &envp) != 0)
        return out;
    for (const QString& line : QString::fromStdString(printed).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() >= 2) out[fields[0]] = fields.mid(1);
    }
    return out;
}

TEST(ProgramLocale, FileDialogsShowDatesAndKindsInTheProgramsLanguage) {
    test_app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(mkdir((dir.path() + "/sub").toLocal8Bit().constData(), 0700), 0);
    const QString file = dir.path() + "/a.mp4";
    std::ofstream(file.toStdString()) << "x";
    // A date whose day and month no format confuses: 5 March 2024, 14:07.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7));
    const utimbuf times{time_t(when.toSecsSinceEpoch()), time_t(when.toSecsSinceEpoch())};
    ASSERT_EQ(utime(file.toLocal8Bit().constData(), &times), 0);
    struct Row {
        const char* what;
        QString locale;
        std::vector<std::string> env;  // the user's, besides the display
        QString folder_kind;
        QLocale dates;
    };
    const Row rows[] = {
        {"Chinese program, English user",
         "zh_CN",
         {"LANG=C.UTF-8"},
         QString::fromUtf8("文件夹"),
         QLocale(QLocale::Chinese, QLocale::China)},
        {"Chinese program, LC_ALL set",
         "zh_CN",
         {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"},
         QString::fromUtf8("文件夹"),
         QLocale(QLocale::Chinese, QLocale::China)},
        {"English program, Chinese user",
         "en_US",
         {"LANG=zh_CN.UTF-8"},
         "Folder",
         QLocale(QLocale::English, QLocale::UnitedStates)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> env = row.env;
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("HOME=" + dir.path().toStdString());
        const auto seen = RunProbe(row.locale, dir.path(), env);
        ASSERT_TRUE(seen.count("sub") && seen.count("a.mp4")) << "the probe listed nothing";
        EXPECT_EQ(seen.at("sub").value(0).toStdString(), row.folder_kind.toStdString());
        EXPECT_EQ(seen.at("a.mp4").value(1).toStdString(),
                  row.dates.toString(when, QLocale::ShortFormat).toStdString());
        // The user's environment and C library's locale, for programs started later.
        std::string all = "-";
        for (const std::string& v : row.env)
            if (v.rfind("LC_ALL=", 0) == 0) all = v.substr(7);
        EXPECT_EQ(seen.at("LC_ALL").value(0).toStdString(), all);
    }
    // With the user's C.UTF-8 the C library is back in it (made in "C" meanwhile: the
    // program's locale is not installed here).
    const auto seen = RunProbe("zh_CN", dir.path(), {"LANG=C.UTF-8", "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(seen.count("C"));
    EXPECT_EQ(seen.at("C").value(0).toStdString(), "C.UTF-8");
}

}  // namespace
