// The message boxes as really shown: a remote text is shown as it is, never read as markup.
#include "gui/widgets/MessageBox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct SeenBox {
    bool found = false;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat labelFormat = Qt::AutoText; // of the label that carries the text
};

// Looks for the modal box once the event loop runs, notes what it shows, and presses its first button.
void inspectNextBox(SeenBox& seen)
{
    QTimer::singleShot(0, [&seen] {
        const QDeadlineTimer limit(5000);
        QMessageBox* box = nullptr;
        while (!box && !limit.hasExpired()) {
            QApplication::processEvents();
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        }
        if (!box)
            return; // the test fails on seen.found; the box (if any) would block, so the test also times out
        seen.found = true;
        seen.format = box->textFormat();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() == box->text())
                seen.labelFormat = label->textFormat();
        }
        box->buttons().first()->click();
    });
}

} // namespace

TEST(MessageBox, ARemoteTextIsShownAsPlainText)
{
    const QStringList texts = {
        QStringLiteral("<b>登录失败</b><img src=\"http://example.invalid/x.png\">"),
        QStringLiteral("<a href=\"http://example.invalid\">点击这里</a>"),
        QStringLiteral("密码错误 & 请重试 <"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        SeenBox seen;
        inspectNextBox(seen);
        MessageBox::information(nullptr, QStringLiteral("提示"), text);
        ASSERT_TRUE(seen.found) << "no message box came up";
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.labelFormat, Qt::PlainText);

        SeenBox asked;
        inspectNextBox(asked);
        MessageBox::question(nullptr, QStringLiteral("提示"), text);
        ASSERT_TRUE(asked.found) << "no question box came up";
        EXPECT_EQ(asked.format, Qt::PlainText);
    }
}
