// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/formulaeditor.h"

#include "core/apppaths.h"
#include "core/prompter.h"
#include "core/regional.h"

#include "testmain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// A home folder and a current folder of their own, the regional format
// Russian, and no installed data to fall back on.
class FormulaEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("home/txt"));
        QDir(m_dir.path()).mkpath(QStringLiteral("cwd/txt"));
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.filePath(QStringLiteral("cwd")));
        AppPaths::setHome(m_dir.filePath(QStringLiteral("home")));
        AppPaths::setInstalledDataDir(m_dir.filePath(QStringLiteral("none")));
        m_oldLocale = Regional::locale();
        Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void TearDown() override
    {
        QDir::setCurrent(m_oldCwd);
        Regional::setLocale(m_oldLocale);
    }

    QString cwdFile(const FormulaKind &kind) const
    {
        return m_dir.filePath(QStringLiteral("cwd/") + kind.file);
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll();
    }

    static void trigger(FormulaEditor *e, const char *name)
    {
        QAction *a = e->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_TRUE(a);
        a->trigger();
    }

    static QStringList boxes(FormulaEditor *e)
    {
        QStringList out;
        for (int i = 0; i < 5; ++i)
            out.append(e->box(i)->text());
        return out;
    }

    QTemporaryDir m_dir;
    QString m_oldCwd;
    QLocale m_oldLocale;
};

struct LayoutCase
{
    const char *name;
    const FormulaKind *kind;
    const char *caption;
    const char *picture;
    const char *redraw;
    const char *firstFrame;
    double top;
};

class EditorLayout : public FormulaEditorTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(EditorLayout, ShowsTheFileAndRewritesIt)
{
    const LayoutCase &c = GetParam();
    write(cwdFile(*c.kind), "0\r\n10\r\n100\r\n0\r\n1\r\n");
    FormulaEditorHost host(*c.kind, nullptr);
    host.open();
    FormulaEditor *e = host.editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->objectName(), c.kind->windowName);
    EXPECT_EQ(e->windowTitle(), QString::fromUtf8(c.caption));
    EXPECT_TRUE(e->findChild<QWidget *>(QString::fromLatin1(c.picture)));
    EXPECT_EQ(e->findChild<QAction *>(QStringLiteral("mnuShow"))->text(), QString::fromUtf8(c.redraw));
    EXPECT_EQ(e->findChild<QAction *>(QStringLiteral("mnuReturn"))->text(),
              QStringLiteral("Возврат в программу"));
    // i0 and im are hidden with their frames; A, B and k are shown.
    const auto frames = e->findChildren<QGroupBox *>();
    ASSERT_EQ(frames.size(), 5);
    EXPECT_EQ(frames[0]->title(), QString::fromUtf8(c.firstFrame));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(e->box(i)->isHidden(), i < 2) << i;
        EXPECT_EQ(frames[i]->isHidden(), i < 2) << i;
        EXPECT_EQ(e->box(i)->objectName(), QStringLiteral("Text%1").arg(11 + i));
    }
    EXPECT_EQ(boxes(e), QStringList({"0", "10", "100", "0", "1"}));
    EXPECT_EQ(e->plot()->drawing().top, c.top);
    EXPECT_EQ(e->problemText(), QString());
    // Opening rewrites the file in the program's format.
    EXPECT_EQ(read(cwdFile(*c.kind)), QByteArray(" 0 \r\n 10 \r\n 100 \r\n 0 \r\n 1 \r\n"));
    // While it is shown, it counts as a modal window.
    EXPECT_EQ(ModalScope::depth(), 1);
    trigger(e, "mnuReturn");
    EXPECT_EQ(ModalScope::depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorLayout,
    ::testing::Values(LayoutCase{"Form2", &FormulaKind::pressure(), "Управление давлением", "PicGraph",
                                 "Показать кривю", "i0", 101},
                      LayoutCase{"Form3", &FormulaKind::temperature(), "Управление температурой", "PicGrapht",
                                 "Показать кривую", "i0 temp", 100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FormulaEditorTest, ChangedAIsSavedAndKeptUntilTheCloseBox)
{
    const FormulaKind &kind = FormulaKind::pressure();
    write(cwdFile(kind), "0\r\n10\r\n100\r\n0\r\n1\r\n");
    FormulaEditorHost host(kind, nullptr);
    host.open();
    FormulaEditor *e = host.editor();
    e->box(2)->setText(QStringLiteral("50"));
    trigger(e, "mnuShow");
    EXPECT_EQ(e->plot()->drawing().top, 51);
    EXPECT_EQ(read(cwdFile(kind)), QByteArray(" 0 \r\n 10 \r\n 50 \r\n 0 \r\n 1 \r\n"));

    // "Возврат в программу" only hides: the next opening shows the boxes as
    // they were, without reading the file, and saves at once.
    trigger(e, "mnuReturn");
    EXPECT_TRUE(e->isHidden());
    write(cwdFile(kind), "0\r\n10\r\n7\r\n0\r\n1\r\n");
    host.open();
    EXPECT_EQ(host.editor(), e);
    EXPECT_EQ(e->box(2)->text(), QStringLiteral("50"));
    EXPECT_EQ(read(cwdFile(kind)), QByteArray(" 0 \r\n 10 \r\n 50 \r\n 0 \r\n 1 \r\n"));

    // The close box unloads it: the next opening reads the file again.
    e->close();
    QTRY_VERIFY(!host.editor());
    write(cwdFile(kind), "0\r\n10\r\n7\r\n0\r\n1\r\n");
    host.open();
    ASSERT_TRUE(host.editor());
    EXPECT_EQ(host.editor()->box(2)->text(), QStringLiteral("7"));
    host.editor()->close();
    QTRY_VERIFY(!host.editor());
}

TEST_F(FormulaEditorTest, EscapeHidesAndKeepsTypedValues)
{
    const FormulaKind &kind = FormulaKind::temperature();
    write(cwdFile(kind), "0\r\n20\r\n100\r\n10\r\n2\r\n");
    FormulaEditorHost host(kind, nullptr);
    host.open();
    FormulaEditor *e = host.editor();
    ASSERT_TRUE(e);
    e->box(1)->setText(QStringLiteral("33"));
    QTest::keyClick(e->box(1), Qt::Key_Escape);
    EXPECT_TRUE(e->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(host.editor(), e);
    host.open();
    EXPECT_EQ(host.editor(), e);
    EXPECT_EQ(e->box(1)->text(), QStringLiteral("33"));
    e->close();
    QTRY_VERIFY(!host.editor());
}

struct HalfCase
{
    const char *name;
    QByteArray a;
    const char *shown;
    int written;
};

class HalvesInTheFile : public FormulaEditorTest, public ::testing::WithParamInterface<HalfCase>
{
};

TEST_P(HalvesInTheFile, ShowAsReadAndComeBackEven)
{
    const FormulaKind &kind = FormulaKind::pressure();
    write(cwdFile(kind), "0\r\n10\r\n" + GetParam().a + "\r\n0\r\n1\r\n");
    FormulaEditorHost host(kind, nullptr);
    host.open();
    EXPECT_EQ(host.editor()->box(2)->text(), QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(host.editor()->plot()->drawing().top, GetParam().written + 1);
    EXPECT_EQ(read(cwdFile(kind)), QByteArray(" 0 \r\n 10 \r\n ") + QByteArray::number(GetParam().written) +
                                       " \r\n 0 \r\n 1 \r\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, HalvesInTheFile,
                         ::testing::Values(HalfCase{"TwoAndAHalf", "2,5", "2,5", 2},
                                           HalfCase{"ThreeAndAHalf", "3,5", "3,5", 4}),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadFileCase
{
    const char *name;
    bool exists;
    QByteArray content;
    const char *problem;
};

class BadFiles : public FormulaEditorTest, public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P(BadFiles, AreReportedAndNotOverwritten)
{
    const BadFileCase &c = GetParam();
    const FormulaKind &kind = FormulaKind::temperature();
    if (c.exists)
        write(cwdFile(kind), c.content);
    FormulaEditorHost host(kind, nullptr);
    host.open();
    FormulaEditor *e = host.editor();
    EXPECT_TRUE(e->problemText().contains(QString::fromUtf8(c.problem))) << e->problemText().toStdString();
    EXPECT_TRUE(e->problemText().contains(QStringLiteral("Файл не записан")));
    EXPECT_EQ(read(cwdFile(kind)), c.exists ? c.content : QByteArray("<missing>"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("home/") + kind.file)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadFiles,
    ::testing::Values(BadFileCase{"Missing", false, {}, "не найден"},
                      BadFileCase{"Short", true, "0\r\n20\r\n100\r\n", "неполный"},
                      BadFileCase{"NotANumber", true, "0\r\n20\r\nсто\r\n10\r\n2\r\n", "не является числом"},
                      BadFileCase{"ImEqualsI0", true, "5\r\n5\r\n100\r\n10\r\n2\r\n", "im равно i0"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FormulaEditorTest, ProblemTextIsReadableInTheSmallEditor)
{
    // Form2 is the low one: a long message (a missing file under a deep
    // folder) must still show in full, inside the window.
    const FormulaKind &kind = FormulaKind::pressure();
    const QString deep =
        m_dir.filePath(QStringLiteral("a/very/long/folder/name/for/the/home/of/the/operator"));
    AppPaths::setHome(deep);
    FormulaEditorHost host(kind, nullptr);
    host.open();
    FormulaEditor *e = host.editor();
    ASSERT_FALSE(e->problemText().isEmpty());
    auto *label = e->findChild<QLabel *>(QStringLiteral("labelProblem"));
    ASSERT_TRUE(label);
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    const QRect inWindow(label->mapTo(e, QPoint(0, 0)), label->size());
    EXPECT_TRUE(e->rect().contains(inWindow)) << inWindow.bottom() << " > " << e->height();
    // The design's boxes keep their places.
    EXPECT_EQ(e->box(2)->geometry(), QRect(1920 / 15, 3240 / 15, 615 / 15, 375 / 15));

    // Sound values written: the message goes and the window is as designed.
    const int grown = e->height();
    e->box(1)->setText(QStringLiteral("10"));
    trigger(e, "mnuShow");
    EXPECT_EQ(e->problemText(), QString());
    EXPECT_LT(e->height(), grown);
    EXPECT_EQ(label->parentWidget()->height(), 4035 / 15);
}

TEST_F(FormulaEditorTest, ShortFileIsWrittenOnceTheOperatorAsksForTheCurve)
{
    const FormulaKind &kind = FormulaKind::temperature();
    write(cwdFile(kind), "0\r\n20\r\n100\r\n");
    FormulaEditorHost host(kind, nullptr);
    host.open();
    FormulaEditor *e = host.editor();
    EXPECT_EQ(boxes(e), QStringList({"0", "20", "100", "0", "0"}));
    e->box(4)->setText(QStringLiteral("1,5"));
    trigger(e, "mnuShow");
    EXPECT_EQ(e->problemText(), QString());
    EXPECT_EQ(read(cwdFile(kind)), QByteArray(" 0 \r\n 20 \r\n 100 \r\n 0 \r\n 1,5 \r\n"));
}

TEST_F(FormulaEditorTest, BadBoxLeavesTheFileAndKeepsTheWindowAlive)
{
    const FormulaKind &kind = FormulaKind::pressure();
    const QByteArray good(" 0 \r\n 10 \r\n 100 \r\n 0 \r\n 1 \r\n");
    write(cwdFile(kind), good);
    FormulaEditorHost host(kind, nullptr);
    host.open();
    FormulaEditor *e = host.editor();
    e->box(4)->setText(QStringLiteral("x"));
    trigger(e, "mnuShow");
    EXPECT_TRUE(e->problemText().contains(QStringLiteral("«k»: «x» не является числом")));
    EXPECT_TRUE(e->plot()->drawing().curve.empty());
    EXPECT_TRUE(e->plot()->drawing().horizontalAxis.has_value());
    EXPECT_EQ(read(cwdFile(kind)), good);
    e->box(4)->setText(QStringLiteral("2"));
    trigger(e, "mnuShow");
    EXPECT_EQ(e->problemText(), QString());
    EXPECT_EQ(read(cwdFile(kind)), QByteArray(" 0 \r\n 10 \r\n 100 \r\n 0 \r\n 2 \r\n"));
}

TEST_F(FormulaEditorTest, HomeCopyWinsAndIsTheOneWritten)
{
    const FormulaKind &kind = FormulaKind::pressure();
    const QByteArray cwd("0\r\n10\r\n100\r\n0\r\n1\r\n");
    write(cwdFile(kind), cwd);
    const QString home = m_dir.filePath(QStringLiteral("home/") + kind.file);
    write(home, "0\r\n10\r\n60\r\n0\r\n1\r\n");
    FormulaEditorHost host(kind, nullptr);
    host.open();
    EXPECT_EQ(host.editor()->box(2)->text(), QStringLiteral("60"));
    EXPECT_EQ(read(home), QByteArray(" 0 \r\n 10 \r\n 60 \r\n 0 \r\n 1 \r\n"));
    EXPECT_EQ(read(cwdFile(kind)), cwd);
}
} // namespace
