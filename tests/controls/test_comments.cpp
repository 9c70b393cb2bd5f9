/*
 * Tests a comment panel that swaps two edit boxes in the same place: a one-line entry that shows a
 * hint while there is no comment, and a text box once there is one. Text reaches the panel through
 * SetComment or through edits made in the boxes, and GetComment is compared with what went in.
 * Further tests cover the painted frame, the return of the keyboard focus after the mouse leaves,
 * and comments too long to be edited.
 */
#include "common/SkinIds.h"
#include "controls/TevoComments.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace helvor {
namespace {

struct CommentsFixture : ::testing::Test
{
    QWidget parent;
    // Declared after parent and therefore destroyed before it. A parent widget deletes the
    // children it still has, which must not happen to a member.
    CTevoComments panel;
    void SetUp() override
    {
        panel.Create(&parent, 943, "TevoComments");
        panel.setGeometry(0, 0, 300, 120);
        parent.resize(320, 140);
        parent.show();
    }
    // isHidden reports a box's own state, whether or not the windows around it are on screen. Both
    // boxes are checked, so neither showing both nor showing none passes.
    bool EntryShown() const { return !panel.EntryEdit()->isHidden() && panel.TextEdit()->isHidden(); }
    bool TextShown() const { return panel.EntryEdit()->isHidden() && !panel.TextEdit()->isHidden(); }
};

TEST_F(CommentsFixture, StartsWithTheHintEntry)
{
    EXPECT_TRUE(EntryShown());
    EXPECT_EQ(panel.EntryEdit()->placeholderText(), Skin().String(skin_id::kCommentHint));
    EXPECT_FALSE(panel.EntryEdit()->placeholderText().isEmpty());
    // The boxes lie 9 pixels inside the panel on every side, here 282 x 102, which leaves room for
    // the painted frame.
    EXPECT_EQ(panel.EntryEdit()->geometry(), QRect(9, 9, 300 - 18, 120 - 18));
    EXPECT_EQ(panel.TextEdit()->geometry(), panel.EntryEdit()->geometry());
    EXPECT_EQ(panel.GetComment(), QString());
}

TEST_F(CommentsFixture, TypingMovesToTheTextBoxAndBack)
{
    panel.EntryEdit()->insert("a");
    EXPECT_TRUE(TextShown());
    EXPECT_EQ(panel.GetComment(), "a");
    // The cursor stands behind the character carried over, so that the next key continues the word
    // instead of going in front of it.
    EXPECT_EQ(panel.TextEdit()->textCursor().position(), 1);
    QTextCursor c = panel.TextEdit()->textCursor();
    c.deletePreviousChar();
    EXPECT_TRUE(EntryShown());
    // QLineEdit shows its placeholder only while its text is empty, so a character left over here
    // would hide the hint.
    EXPECT_TRUE(panel.EntryEdit()->text().isEmpty());
    EXPECT_EQ(panel.GetComment(), QString());
}

TEST_F(CommentsFixture, SetCommentSwitchesBoxes)
{
    panel.SetComment("Feeling well");
    EXPECT_TRUE(TextShown());
    EXPECT_EQ(panel.GetComment(), "Feeling well");
    EXPECT_EQ(panel.TextEdit()->textCursor().position(), 12);
    panel.SetComment("");
    EXPECT_TRUE(EntryShown());
    EXPECT_EQ(panel.GetComment(), QString());
}

TEST_F(CommentsFixture, LineBreaksKept)
{
    // QPlainTextEdit hands back plain "\n" for its line breaks, so the "\r\n" case passes only if
    // the panel itself looks after the original breaks.
    for (const QString& text : {QStringLiteral("first\nsecond\n\nfourth"), QStringLiteral("first\r\nsecond")}) {
        panel.SetComment(text);
        EXPECT_EQ(panel.GetComment(), text);
    }
}

TEST_F(CommentsFixture, FrameAndColours)
{
    QImage img(panel.size(), QImage::Format_ARGB32_Premultiplied);
    // Transparent to begin with, so that an alpha of 0 afterwards proves PaintFrame did not touch
    // the pixel.
    img.fill(Qt::transparent);
    QPainter g(&img);
    panel.PaintFrame(g, panel.size());
    g.end();
    EXPECT_EQ(img.pixel(0, 60), 0xFF9A948Du);
    EXPECT_EQ(img.pixel(1, 60), 0xFFFFFFFFu);
    EXPECT_EQ(img.pixel(9 - 2, 60), 0xFF9A948Du);
    EXPECT_EQ(img.pixel(9 - 1, 60), 0xFFCBC5C0u);
    EXPECT_EQ(qAlpha(img.pixel(150, 60)), 0); // inside: left to the edits
    EXPECT_EQ(panel.TextEdit()->palette().color(QPalette::Base), QColor(0xFD, 0xF3, 0xD5));
    EXPECT_EQ(panel.TextEdit()->palette().color(QPalette::Text), QColor(0x80, 0, 0));
    EXPECT_EQ(panel.TextEdit()->font().pixelSize(), 20);
}

TEST_F(CommentsFixture, FocusHandedBackOnceTheMouseHasLeft)
{
    parent.activateWindow();
    QCursor::setPos(parent.mapToGlobal(QPoint(150, 60)));
    QEvent enter(QEvent::Enter);
    // Sent directly, so that the panel has its Enter event before the comment is set, without
    // waiting for the window system.
    QApplication::sendEvent(&panel, &enter);
    panel.SetComment("Feeling well");
    QApplication::processEvents();
    // Without this the final check could pass although the focus had never been in the text box.
    ASSERT_EQ(QApplication::focusWidget(), panel.TextEdit());
    // Still within the 320 x 140 parent, but beyond the panel's 300 x 120.
    QCursor::setPos(parent.mapToGlobal(QPoint(315, 135))); // outside the panel
    QElapsedTimer clock;
    clock.start();
    // The focus need not move at once, so events are processed in short turns until it does. The 3
    // second limit turns a missing handover into a failure instead of an endless loop.
    while (QApplication::focusWidget() != &panel && clock.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(QApplication::focusWidget(), &panel);
}

} // namespace
} // namespace helvor

namespace helvor {
namespace {

TEST_F(CommentsFixture, HugeCommentIsShownAndReturnedWhole)
{
    // A 1 MB comment: the panel shows it and gives back every character.
    struct Case
    {
        const char* what;
        QString text;
    };
    // 1,080,000, 1,048,576 and 786,432 characters: many words, a single word without a place to
    // wrap, and 131,072 short lines.
    const Case cases[] = {
        {"words", QStringLiteral("Felt well, trained twice this week. ").repeated(30000)},
        {"one word", QString(1 << 20, QLatin1Char('x'))},
        {"lines", QStringLiteral("line\r\n").repeated(1 << 17)},
    };
    for (const Case& c : cases) {
        panel.SetComment(c.text);
        QApplication::processEvents();
        EXPECT_TRUE(TextShown()) << c.what;
        // Shown cut and read-only, so that nothing of it can be lost by editing.
        EXPECT_TRUE(panel.TextEdit()->isReadOnly()) << c.what;
        // The extra character is the ellipsis U+2026 that marks the cut.
        EXPECT_LE(panel.TextEdit()->toPlainText().size(), kMaxEditableChars + 1) << c.what;
        EXPECT_TRUE(panel.TextEdit()->toPlainText().endsWith(QChar(0x2026))) << c.what;
        // The box holds only the shortened text, so the full comment has to come from a copy kept
        // outside it, "\r\n" included.
        EXPECT_EQ(panel.GetComment(), c.text) << c.what;
    }
    // The next record's ordinary comment is editable again.
    panel.SetComment(QStringLiteral("at rest"));
    EXPECT_FALSE(panel.TextEdit()->isReadOnly());
    EXPECT_EQ(panel.GetComment(), QStringLiteral("at rest"));
    // Exactly kMaxEditableChars characters still count as editable; the limit itself belongs to
    // the ordinary case.
    const QString edge(kMaxEditableChars, QLatin1Char('y'));
    panel.SetComment(edge);
    EXPECT_FALSE(panel.TextEdit()->isReadOnly());
    EXPECT_EQ(panel.GetComment(), edge);
}

} // namespace
} // namespace helvor
