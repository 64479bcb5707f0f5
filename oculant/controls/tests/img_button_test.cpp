/*
 * Checks four small Qt controls by driving them with synthetic mouse and key events and reading
 * back their state. The hyperlink and image button tests replace a callback (open, onNotify) with
 * a lambda, so the test decides the answer and sees what was passed. Corner presses take another
 * route: they arrive as messages at a recording window, so the test has to wait for them.
 */
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "img_button.h"
#include "test_app.h"

namespace {

TEST(HyperLink, ErrorTexts) {
    EXPECT_EQ(HyperLinkErrorText(26), "A sharing violation occurred. ");
    EXPECT_EQ(HyperLinkErrorText(2), "The specified file was not found.");
    // A code without its own text is reported with its number in the message.
    EXPECT_EQ(HyperLinkErrorText(99), "Unknown Error (99) occurred.");
}

TEST(HyperLink, UnderlineModesAndVisited) {
    test_app();
    CHyperLink link;
    link.SetURL("https://example.invalid/help");
    EXPECT_EQ(link.text().toStdString(), "https://example.invalid/help");
    EXPECT_FALSE(link.IsUnderlined());
    link.SetUnderline(1);
    EXPECT_TRUE(link.IsUnderlined());
    link.SetUnderline(0);
    EXPECT_FALSE(link.IsUnderlined());
    std::string opened;
    // The lambda stands in for the real launch; after its 42 the link counts as visited.
    link.open = [&](const std::string& u) {
        opened = u;
        return 42;
    };
    link.show();
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(opened, "https://example.invalid/help");
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColorOfRef(0x8B1A55));
}

TEST(ImgButton, PremultipliedPixels) {
    // Colour channels are scaled by alpha/255: 255 becomes 128, and 100 * 128 / 255 = 50.2 becomes
    // 50.
    const QRgb p = PremultiplyPixel(qRgba(255, 100, 0, 128));
    EXPECT_EQ(qRed(p), 128);
    EXPECT_EQ(qGreen(p), 50);
    EXPECT_EQ(qBlue(p), 0);
    EXPECT_EQ(qAlpha(p), 128);
    QImage none;
    EXPECT_FALSE(LoadAlphaImage("/nonexistent.png", none));
    EXPECT_TRUE(none.isNull());
}

TEST(ImgButton, AcceptedDragDoesNotClickAndCornerPosts) {
    test_app();
    auto parent = window::create<window::RecordingWindow>();
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkGray);
    CImgButton button(14);
    button.SetImages(img, img, 0, 0);
    EXPECT_EQ(button.size(), QSize(40, 30));
    button.SetNotify(parent->handle());
    QImage corner(8, 8, QImage::Format_RGB32);
    corner.fill(Qt::red);
    button.SetCornerImages(corner, corner);
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    std::vector<int> codes;
    // Accepting the drag suppresses the click, even though the mouse never moves between press and
    // release.
    button.onNotify = [&](int code) {
        codes.push_back(code);
        return kImgButtonAcceptDrag;
    };
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(codes, (std::vector<int>{IMGBN_DRAGBEGIN, IMGBN_DRAGEND}));
    // Other buttons neither ask for a drag nor press the corner.
    codes.clear();
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(10, 20));
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(36, 3));
    EXPECT_TRUE(codes.empty());
    EXPECT_FALSE(parent->wait_messages(1, 50));

    // Answering 0 declines the drag, so the same press now ends in a click.
    button.onNotify = [](int) { return 0; };
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_EQ(clicks.count(), 1);
    // The 8x8 corner picture sits at the top right of the 40x30 button, so (36, 3) hits it.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(36, 3));  // the corner
    EXPECT_EQ(clicks.count(), 1);
    // Asserted, because messages()[0] below needs an entry.
    ASSERT_TRUE(parent->wait_messages(1, 2000));
    EXPECT_EQ(parent->messages()[0].msg, WM_IMGBUTTON_CORNER);
    EXPECT_EQ(parent->messages()[0].wparam, reinterpret_cast<uintptr_t>(&button));
}

TEST(DLEdit, PromptIsNotTheText) {
    test_app();
    CDLEdit edit;
    edit.SetPromptText("Phone number");
    // The prompt is kept as placeholder text, so callers never read it as input.
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(edit.placeholderText().toStdString(), "Phone number");
    QTest::keyClicks(&edit, "13");
    EXPECT_EQ(edit.text().toStdString(), "13");
}

}  // namespace
