// One validation message at a time, shown in a tip pointing at a control and
// taken away at the next key press, mouse click, focus or activation change,
// or after a time-out.
#pragma once

#include <QRect>
#include <string>

class QWidget;

// Stands in for the desktop's "EnableBalloonTips" switch: off gives plain tips.
extern bool g_BalloonTipsEnabled;

// The point the tip's stem touches: the rectangle's top-left when given; else
// the control's centre for a balloon, its bottom-left corner for a plain tip.
QPoint BalloonAnchor(const QRect& control, bool balloon, const QRect* rect);
// 0 the key leaves the tip, 1 it closes the tip and passes on, 2 it closes the
// tip and is swallowed.
int BalloonKeyAction(int qtKey);

// icon: 1 information, 2 warning. Returns at once without a control, a parent or a text.
void ShowBalloonMsg(const std::string& title, const std::string& text, QWidget* control,
                    QWidget* parent, int icon = 1, bool balloon = true, int timeoutSeconds = 0,
                    const QRect* rect = nullptr);
void CloseBalloonMsg();
// The tip's widget while one is shown (tests and the gallery look at it).
QWidget* BalloonMsgWindow();
