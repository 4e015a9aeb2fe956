// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Both calculator windows on a screen of the DPI given in ALEMBIX_TEST_DPI,
// with Qt's own scaling off, as on a desktop whose font DPI is raised: every
// box and large caption is tall enough for its text and lies inside the
// window.
#include "calc/formcalk.h"
#include "calc/formcalksah.h"
#include "core/apppaths.h"
#include "core/regional.h"
#include "uikit/designscale.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

class CalcDpiTest final : public QObject
{
    Q_OBJECT

public:
    explicit CalcDpiTest(double dpi)
        : m_dpi(dpi)
    {
    }

private slots:
    void initTestCase();
    void textFitsItsBox_data();
    void textFitsItsBox();

private:
    double m_dpi;
    QTemporaryDir m_home;
};

void CalcDpiTest::initTestCase()
{
    // Without the screen the test asks for, it would check 96 dpi twice.
    QCOMPARE(DesignScale::screenDpi(), m_dpi);
    Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY(m_home.isValid());
    AppPaths::setHome(m_home.path());
}

void CalcDpiTest::textFitsItsBox_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("Калькулятор спирта") << "FormCalk";
    QTest::newRow("Калькулятор сахара") << "FormCalkSah";
}

void CalcDpiTest::textFitsItsBox()
{
    QFETCH(QString, window);
    std::unique_ptr<QDialog> w;
    if (window == QLatin1String("FormCalk"))
        w = std::make_unique<FormCalk>();
    else
        w = std::make_unique<FormCalkSah>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->logicalDpiY(), qRound(m_dpi));

    int checked = 0;
    for (QWidget *c : w->findChildren<QWidget *>()) {
        auto *box = qobject_cast<QLineEdit *>(c);
        auto *label = qobject_cast<QLabel *>(c);
        // The boxes, and the captions in their size (the sugar window's "1,").
        if (!box && !(label && label->font().pointSize() >= 24))
            continue;
        if (c->isHidden())
            continue;
        const QString what = c->objectName();
        const int textHeight = c->fontMetrics().height();
        QVERIFY2(
            textHeight <= c->height(),
            qPrintable(
                QStringLiteral("%1: text %2 px in a box %3 px").arg(what).arg(textHeight).arg(c->height())));
        QVERIFY2(w->rect().contains(c->geometry()), qPrintable(what + QStringLiteral(" outside the window")));
        ++checked;
    }
    QVERIFY(checked >= 8);

    // Wrapped labels, the hidden warnings included, hold all their lines.
    for (auto *label : w->findChildren<QLabel *>()) {
        if (!label->wordWrap() || label->text().isEmpty())
            continue;
        const QFontMetrics fm(label->font());
        const QRect text =
            fm.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text());
        QVERIFY2(text.height() <= label->height(), qPrintable(QStringLiteral("%1: %2 px of text in %3 px")
                                                                  .arg(label->objectName())
                                                                  .arg(text.height())
                                                                  .arg(label->height())));
        QVERIFY2(w->rect().contains(label->geometry()),
                 qPrintable(label->objectName() + QStringLiteral(" outside the window")));
    }
}

int main(int argc, char *argv[])
{
    const double dpi = qEnvironmentVariableIntValue("ALEMBIX_TEST_DPI");
    if (dpi <= 0) {
        fprintf(stderr, "ALEMBIX_TEST_DPI not set\n");
        return 2;
    }
    // The offscreen screen at that DPI, one pixel a device pixel.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        f.write(QStringLiteral(R"({"screens": [{"name": "dpi", "x": 0, "y": 0, "width": 1920, "height": 1080,
                                  "logicalDpi": %1, "logicalBaseDpi": 96, "dpr": 1}]})")
                    .arg(dpi)
                    .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    CalcDpiTest test(dpi);
    return QTest::qExec(&test, argc, argv);
}

#include "calcdpi_test.moc"
