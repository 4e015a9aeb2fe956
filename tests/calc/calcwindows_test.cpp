// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/formcalk.h"
#include "calc/formcalksah.h"

#include "core/apppaths.h"
#include "core/regional.h"
#include "core/textfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace
{
void writeTable(const QString &name, int lines, const std::function<QString(int)> &line)
{
    QStringList text;
    for (int n = 0; n < lines; ++n)
        text.append(line(n));
    QFile file(QStringLiteral("txt/") + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(TextFile::encodeLines(text));
}

// Numbers as the regional format of a Russian system writes them.
QString ru(double v)
{
    return QString::number(v, 'g', 15).replace(u'.', u',');
}

// The tables of the evaluator tests: true strength = alcoholmeter reading,
// W(k) = 100 − k/10, C(k) = k/100; densimeter D finds row D, sugar n + 11,
// water 1000 − n.
void writeSoundTables()
{
    QDir().mkpath(QStringLiteral("txt"));
    writeTable(QStringLiteral("temper_proc.txt"), 13200, [](int n) { return ru(100 - (n % 200) / 2.0); });
    writeTable(QStringLiteral("proc_voda.txt"), 1001, [](int k) { return ru(100 - k / 10.0); });
    writeTable(QStringLiteral("sjatie_obiema.txt"), 1001, [](int k) { return ru(k / 100.0); });
    writeTable(QStringLiteral("plotnost.txt"), 841,
               [](int n) { return n == 0 ? QStringLiteral("1,0000") : ru(1 + n / 1000.0 - 0.0001); });
    writeTable(QStringLiteral("vessah.txt"), 841, [](int n) { return ru(n + 11); });
    writeTable(QStringLiteral("voda.txt"), 841, [](int n) { return ru(1000 - n); });
}

QLineEdit *box(QWidget &window, const char *name)
{
    auto *b = window.findChild<QLineEdit *>(QLatin1String(name));
    if (!b)
        qFatal("no box %s", name);
    return b;
}

bool labelShown(QWidget &window, const char *name)
{
    auto *l = window.findChild<QLabel *>(QLatin1String(name));
    return l && !l->isHidden();
}

void pressEnter(QWidget &window)
{
    QWidget *target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, Qt::Key_Return);
}

std::unique_ptr<QDialog> openWindow(const QString &which)
{
    std::unique_ptr<QDialog> w;
    if (which == QLatin1String("FormCalk"))
        w = std::make_unique<FormCalk>();
    else
        w = std::make_unique<FormCalkSah>();
    w->show();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window did not become active");
    return w;
}
} // namespace

class CalcWindowsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void opensEmpty_data();
    void opensEmpty();
    void boxesAsDesigned_data();
    void boxesAsDesigned();
    void labelsAsDesigned_data();
    void labelsAsDesigned();
    void sugarLabelsBesideTheirBoxes();
    void dilutionFollowsEveryKeystroke();
    void enterSteps_data();
    void enterSteps();
    void sugarEnterSkipsTheCheck();
    void unsoundTable_data();
    void unsoundTable();

private:
    QTemporaryDir m_dir;
    QString m_savedCurrent;
    QLocale m_savedLocale;
};

void CalcWindowsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_savedCurrent = QDir::currentPath();
    m_savedLocale = Regional::locale();
    Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    AppPaths::setHome(m_dir.path());
    AppPaths::setInstalledDataDir(m_dir.filePath(QStringLiteral("not-installed")));
}

void CalcWindowsTest::init()
{
    writeSoundTables();
}

void CalcWindowsTest::cleanupTestCase()
{
    QDir::setCurrent(m_savedCurrent);
    Regional::setLocale(m_savedLocale);
}

void CalcWindowsTest::opensEmpty_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("focus");
    QTest::newRow("dilution") << QStringLiteral("FormCalk")
                              << QStringList{"Text3", "Text7", "Text8", "Text11", "Text12"} << "Text1";
    // The sugar window starts at the volume; its first Enter leads to the densimeter.
    QTest::newRow("sugar") << QStringLiteral("FormCalkSah")
                           << QStringList{"Text7", "Text13", "Text14", "Text15", "Text12", "Text3",
                                          "Text8", "Text10", "Text16", "Text5",  "Text11"}
                           << "Text2";
}

void CalcWindowsTest::opensEmpty()
{
    QFETCH(QString, window);
    QFETCH(QStringList, results);
    QFETCH(QString, focus);
    auto w = openWindow(window);
    QCOMPARE(w->windowTitle(), QStringLiteral("КАЛЬКУЛЯТОР_1.2"));
    QVERIFY(w->focusWidget());
    QCOMPARE(w->focusWidget()->objectName(), focus);
    QVERIFY(!labelShown(*w, "Label1"));
    QVERIFY(!labelShown(*w, "Label3"));
    QVERIFY(!labelShown(*w, "tableMessage"));
    for (const QString &name : results)
        QVERIFY2(box(*w, name.toLatin1().constData())->text().isEmpty(), qPrintable(name));

    // Only the close box closes it.
    QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
    QVERIFY(w->isVisible());
}

void CalcWindowsTest::boxesAsDesigned_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("maxLength"); // 0: no limit
    QTest::addColumn<int>("alignment"); // horizontal part
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("toolTip");

    const int r = Qt::AlignRight, c = Qt::AlignHCenter, l = Qt::AlignLeft;
    const QString d = QStringLiteral("FormCalk");
    QTest::newRow("FormCalk Text1") << d << "Text1"
                                    << "ТЕРМОМЕТР   [град.]" << 3 << r << false << "от -20 до 40";
    QTest::newRow("FormCalk Text2") << d << "Text2"
                                    << "СПИРТОМЕТР  [%]" << 4 << r << false << "от 0,5 до 100 через 0,5";
    QTest::newRow("FormCalk Text3") << d << "Text3"
                                    << "РЕЗУЛЬТАТ  [%]" << 0 << c << true << "";
    QTest::newRow("FormCalk Text5") << d << "Text5"
                                    << "ОБЪЁМ СПИРТА  [мл.]" << 0 << r << false << "любой объём >0";
    QTest::newRow("FormCalk Text6") << d << "Text6"
                                    << "ГРАДУС СОРТИРОВКИ" << 2 << r << false << "от 0 до 99 через 1";
    QTest::newRow("FormCalk Text10") << d << "Text10"
                                     << "ОБЪЁМ СОРТИРОВКИ" << 0 << r << false << "любой объём >0";
    QTest::newRow("FormCalk Text7") << d << "Text7"
                                    << "ОБЪЁМ ВОДЫ   [мл.]" << 0 << c << true << "охладите перед добавлением";
    QTest::newRow("FormCalk Text8") << d << "Text8"
                                    << "ОБЪЁМ СОРТИРОВКИ" << 0 << c << true << "";
    QTest::newRow("FormCalk Text11") << d << "Text11"
                                     << "ОБЪЁМ ВОДЫ" << 0 << c << false << "";
    QTest::newRow("FormCalk Text12") << d << "Text12"
                                     << "ОБЪЁМ СПИРТА" << 0 << c << false << "";

    const QString s = QStringLiteral("FormCalkSah");
    QTest::newRow("FormCalkSah Text2") << s << "Text2"
                                       << "ОБЪЁМ СИРОПА   [литр.]" << 4 << r << false << "> 0  через 1";
    QTest::newRow("FormCalkSah Text1") << s << "Text1"
                                       << "ДЕНСИМЕТР(1,000-1,080)" << 3 << l << false << "от 000 до 442";
    QTest::newRow("FormCalkSah Text6") << s << "Text6"
                                       << "НЕОБХОДИМЫЙ  [%]" << 2 << r << false << "от 0 до 84 через 1";
    QTest::newRow("FormCalkSah Text7") << s << "Text7"
                                       << "САХАР [кг.]" << 0 << c << true << "сахар на 16,6%";
    QTest::newRow("FormCalkSah Text3") << s << "Text3"
                                       << "РЕЗУЛЬТАТ  [%]" << 0 << c << true << "";
    QTest::newRow("FormCalkSah Text11") << s << "Text11"
                                        << "ДОБАВКА САХАР" << 0 << c << false << "к вину до необходимого %";
    QTest::newRow("FormCalkSah Text13") << s << "Text13"
                                        << "ВОДА [литр.]" << 0 << c << false << "вода на 16,6%";
    QTest::newRow("FormCalkSah Text8") << s << "Text8"
                                       << "САХАР [гр./литр сиропа]" << 0 << c << true << "";
    QTest::newRow("FormCalkSah Text15")
        << s << "Text15"
        << "ВОДА для инверт.[литр.]" << 0 << c << false << "отнять от общего объёма";
    QTest::newRow("FormCalkSah Text10") << s << "Text10"
                                        << "ВОДА  [мл./литр сиропа]" << 0 << c << false << "";
    QTest::newRow("FormCalkSah Text12") << s << "Text12"
                                        << "ЛИМОННАЯ К-ТА [гр]." << 0 << c << false << "для инвертирования";
    QTest::newRow("FormCalkSah Text5") << s << "Text5"
                                       << " % СПИРТА ПРОГНОЗ" << 0 << c << false << "";
    QTest::newRow("FormCalkSah Text14") << s << "Text14"
                                        << "ДРОЖЖИ [гр.]" << 0 << c << false << "сухие";
    QTest::newRow("FormCalkSah Text16")
        << s << "Text16"
        << "ДОБАВКА ВОДЫ [л.]" << 0 << c << false << "к сиропу для компенсации до 16,6%";
}

void CalcWindowsTest::boxesAsDesigned()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, frame);
    QFETCH(int, maxLength);
    QFETCH(int, alignment);
    QFETCH(bool, readOnly);
    QFETCH(QString, toolTip);

    auto w = openWindow(window);
    QLineEdit *b = box(*w, name.toLatin1().constData());
    auto *f = w->findChild<QGroupBox *>(QStringLiteral("Frame_") + name);
    QVERIFY(f);
    QCOMPARE(f->title(), frame);
    QVERIFY2(f->geometry().contains(b->geometry()), "the box sits inside its frame");
    QCOMPARE(b->maxLength(), maxLength ? maxLength : 32767);
    QCOMPARE(int(b->alignment() & Qt::AlignHorizontal_Mask), alignment);
    QCOMPARE(b->isReadOnly(), readOnly);
    QCOMPARE(b->toolTip(), toolTip);
    QCOMPARE(b->font().pointSize(), 24);
    QVERIFY(b->font().bold());
}

void CalcWindowsTest::labelsAsDesigned_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hiddenAtStart");

    const QString d = QStringLiteral("FormCalk");
    const QString bottom =
        QStringLiteral("для набора дробных чисел используйте в качестве разделителя точку");
    QTest::newRow("FormCalk Label1")
        << d << "Label1"
        << "Проверте правильность ввода : Термометр от -20 до 40 через 1 Спиртометр  от 0,5 до 100 через 0,5 "
           "Объём спирта >0  Градус сортировки от 0 до 99"
        << true;
    QTest::newRow("FormCalk Label3") << d << "Label3"
                                     << "Необходима дополнительная перегонка" << true;
    QTest::newRow("FormCalk first heading")
        << d << "Label2"
        << "Относительное содержание спирта (по объему) в зависимости от показания стеклянного спиртометра и "
           "температуры раствора.  "
        << false;
    QTest::newRow("FormCalk second heading")
        << d << "Label4"
        << "Величина сжатия объема жидкости при смешении спирта с водой при температуре 20 град" << false;
    QTest::newRow("FormCalk bottom line") << d << "Label5" << bottom << false;

    const QString s = QStringLiteral("FormCalkSah");
    QTest::newRow("FormCalkSah Label1") << s << "Label1"
                                        << "на хлебных дрожжах не более 12" << true;
    QTest::newRow("FormCalkSah Label3") << s << "Label3"
                                        << "Проверте правильность ввода : Объём сиропа >0  Ариометр  от 000 "
                                           "до 444 через 1 Необходимый процент "
                                           "от 1 до 84 через 1"
                                        << true;
    QTest::newRow("FormCalkSah heading") << s << "Label2"
                                         << "Расчёт сахарной браги, уточнение объёма воды по ареометру. "
                                            "Измерение содержания сахара в виноградном "
                                            "сусле и коректеровка до требуемой сахаристости"
                                         << false;
    QTest::newRow("FormCalkSah 1,") << s << "Label4"
                                    << "1," << false;
    QTest::newRow("FormCalkSah bottom line") << s << "Label5" << bottom << false;
}

void CalcWindowsTest::labelsAsDesigned()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, hiddenAtStart);

    auto w = openWindow(window);
    auto *label = w->findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->isHidden(), hiddenAtStart);

    auto *command1 = w->findChild<QPushButton *>(QStringLiteral("Command1"));
    QVERIFY(command1);
    QCOMPARE(command1->text(), QStringLiteral("расчитать"));
    QVERIFY(command1->isDefault());
    QStringList sections;
    for (auto *frame : w->findChildren<QGroupBox *>()) {
        if (frame->palette().color(QPalette::WindowText) == QColor(Qt::red))
            sections.append(frame->title());
    }
    sections.sort();
    QCOMPARE(sections,
             (QStringList{QStringLiteral("ИСХОДНЫЕ ДАННЫЕ"), QStringLiteral("РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ")}));
}

void CalcWindowsTest::sugarLabelsBesideTheirBoxes()
{
    auto w = openWindow(QStringLiteral("FormCalkSah"));
    // The warning stands right of the forecast, clear of its frame and box.
    const QRect warning = w->findChild<QLabel *>(QStringLiteral("Label1"))->geometry();
    QVERIFY(!warning.intersects(w->findChild<QGroupBox *>(QStringLiteral("Frame_Text5"))->geometry()));
    QVERIFY(warning.left() > box(*w, "Text5")->geometry().right());
    // The error block stands below "ДОБАВКА САХАР".
    const QRect error = w->findChild<QLabel *>(QStringLiteral("Label3"))->geometry();
    QVERIFY(!error.intersects(w->findChild<QGroupBox *>(QStringLiteral("Frame_Text11"))->geometry()));
    QVERIFY(error.top() > box(*w, "Text11")->geometry().bottom());
}

void CalcWindowsTest::dilutionFollowsEveryKeystroke()
{
    auto w = openWindow(QStringLiteral("FormCalk"));
    QTest::keyClicks(box(*w, "Text1"), QStringLiteral("20"));
    // The alcoholmeter is still empty, so the input is wrong.
    QVERIFY(labelShown(*w, "Label1"));
    QCOMPARE(box(*w, "Text3")->text(), QStringLiteral("~~~~~"));

    QTest::keyClicks(box(*w, "Text2"), QStringLiteral("9"));
    QVERIFY(!labelShown(*w, "Label1"));
    QCOMPARE(box(*w, "Text3")->text(), QStringLiteral("9"));
    QTest::keyClicks(box(*w, "Text2"), QStringLiteral("6"));
    QCOMPARE(box(*w, "Text3")->text(), QStringLiteral("96"));

    QTest::keyClicks(box(*w, "Text5"), QStringLiteral("1000"));
    QTest::keyClicks(box(*w, "Text6"), QStringLiteral("40"));
    QTest::keyClicks(box(*w, "Text10"), QStringLiteral("2300"));
    QCOMPARE(box(*w, "Text7")->text(), QStringLiteral("1400"));
    QCOMPARE(box(*w, "Text8")->text(), QStringLiteral("2300"));
    QCOMPARE(box(*w, "Text11")->text(), QStringLiteral("1400"));
    QCOMPARE(box(*w, "Text12")->text(), QStringLiteral("1000"));

    // Longer than the box allows: the fourth character is refused.
    QTest::keyClicks(box(*w, "Text1"), QStringLiteral("55"));
    QCOMPARE(box(*w, "Text1")->text(), QStringLiteral("205"));
    QVERIFY(labelShown(*w, "Label1"));
}

void CalcWindowsTest::enterSteps_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("selected");

    // Inputs: Text1 "20", Text2 "40.5", Text5 "12345", Text6 "40", Text10 "123456".
    const QString d = QStringLiteral("FormCalk");
    QTest::newRow("dilution 1: alcoholmeter, 4 characters") << d << 1 << "Text2"
                                                            << "40.5";
    QTest::newRow("dilution 2: volume, 4 characters") << d << 2 << "Text5"
                                                      << "1234";
    QTest::newRow("dilution 3: target, 2 characters") << d << 3 << "Text6"
                                                      << "40";
    QTest::newRow("dilution 4: wanted volume, 5 characters") << d << 4 << "Text10"
                                                             << "12345";
    QTest::newRow("dilution 5: thermometer, whole shorter text") << d << 5 << "Text1"
                                                                 << "20";
    QTest::newRow("dilution 6: round again") << d << 6 << "Text2"
                                             << "40.5";

    // Inputs: Text2 "1000", Text1 "188", Text6 "84".
    const QString s = QStringLiteral("FormCalkSah");
    QTest::newRow("sugar 1: densimeter, 3 characters") << s << 1 << "Text1"
                                                       << "188";
    QTest::newRow("sugar 2: required, 2 characters") << s << 2 << "Text6"
                                                     << "84";
    QTest::newRow("sugar 3: volume, 4 characters") << s << 3 << "Text2"
                                                   << "1000";
    QTest::newRow("sugar 4: round again") << s << 4 << "Text1"
                                          << "188";
}

void CalcWindowsTest::enterSteps()
{
    QFETCH(QString, window);
    QFETCH(int, presses);
    QFETCH(QString, focus);
    QFETCH(QString, selected);

    auto w = openWindow(window);
    if (window == QLatin1String("FormCalk")) {
        box(*w, "Text1")->setText(QStringLiteral("20"));
        box(*w, "Text2")->setText(QStringLiteral("40.5"));
        box(*w, "Text5")->setText(QStringLiteral("12345"));
        box(*w, "Text6")->setText(QStringLiteral("40"));
        box(*w, "Text10")->setText(QStringLiteral("123456"));
    } else {
        box(*w, "Text2")->setText(QStringLiteral("1000"));
        box(*w, "Text1")->setText(QStringLiteral("188"));
        box(*w, "Text6")->setText(QStringLiteral("84"));
    }
    for (int i = 0; i < presses; ++i)
        pressEnter(*w);
    QVERIFY(w->focusWidget());
    QCOMPARE(w->focusWidget()->objectName(), focus);
    auto *edit = qobject_cast<QLineEdit *>(w->focusWidget());
    QVERIFY(edit);
    QCOMPARE(edit->selectedText(), selected);
    QCOMPARE(edit->selectionStart(), 0);
}

void CalcWindowsTest::sugarEnterSkipsTheCheck()
{
    auto w = openWindow(QStringLiteral("FormCalkSah"));
    QTest::keyClicks(box(*w, "Text2"), QStringLiteral("10"));
    QCOMPARE(box(*w, "Text7")->text(), QStringLiteral("1,77"));
    QTest::keyClicks(box(*w, "Text1"), QStringLiteral("445"));
    QVERIFY(labelShown(*w, "Label3"));
    QCOMPARE(box(*w, "Text3")->text(), QStringLiteral("~~~~~"));

    pressEnter(*w);
    QCOMPARE(box(*w, "Text3")->text(), QStringLiteral("44,5"));
    QCOMPARE(box(*w, "Text8")->text(), QStringLiteral("456"));
    QVERIFY(labelShown(*w, "Label3"));
    QVERIFY(labelShown(*w, "Label1"));
}

void CalcWindowsTest::unsoundTable_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("fault"); // 0 missing, 1 a line that is not a number, 2 short
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("marked");

    QTest::newRow("dilution: true-strength table missing")
        << "FormCalk"
        << "temper_proc.txt" << 0 << "temper_proc.txt"
        << QStringList{"Text3", "Text7", "Text8", "Text11", "Text12"};
    QTest::newRow("dilution: water table with a bad line")
        << "FormCalk"
        << "proc_voda.txt" << 1 << "proc_voda.txt: строка 5 не является числом"
        << QStringList{"Text7", "Text8", "Text11", "Text12"};
    QTest::newRow("dilution: contraction table short")
        << "FormCalk"
        << "sjatie_obiema.txt" << 2 << "sjatie_obiema.txt неполный"
        << QStringList{"Text8", "Text11", "Text12"};
    QTest::newRow("sugar: density table missing")
        << "FormCalkSah"
        << "plotnost.txt" << 0 << "plotnost.txt"
        << QStringList{"Text3", "Text8", "Text10", "Text16", "Text5", "Text11"};
    QTest::newRow("sugar: sugar table short")
        << "FormCalkSah"
        << "vessah.txt" << 2 << "vessah.txt неполный"
        << QStringList{"Text7", "Text14", "Text15", "Text12", "Text8", "Text16", "Text11"};
    QTest::newRow("sugar: water table with a bad line")
        << "FormCalkSah"
        << "voda.txt" << 1 << "voda.txt: строка 5 не является числом"
        << QStringList{"Text13", "Text10", "Text16"};
}

void CalcWindowsTest::unsoundTable()
{
    QFETCH(QString, window);
    QFETCH(QString, file);
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(QStringList, marked);

    const QString path = QStringLiteral("txt/") + file;
    if (fault == 0) {
        QVERIFY(QFile::remove(path));
    } else {
        auto lines = TextFile::readLines(path);
        QVERIFY(lines);
        if (fault == 1)
            (*lines)[4] = QStringLiteral("пять");
        else
            lines->removeLast();
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(TextFile::encodeLines(*lines));
    }

    auto w = openWindow(window);
    QVERIFY(labelShown(*w, "tableMessage"));
    const QString shown = w->findChild<QLabel *>(QStringLiteral("tableMessage"))->text();
    QVERIFY2(shown.contains(message), qPrintable(shown));
    for (const QString &name : marked)
        QCOMPARE(box(*w, name.toLatin1().constData())->text(), QStringLiteral("~~~~~"));

    // The marks stay while the operator works with the other tables.
    if (window == QLatin1String("FormCalk")) {
        QTest::keyClicks(box(*w, "Text1"), QStringLiteral("20"));
        QTest::keyClicks(box(*w, "Text2"), QStringLiteral("96"));
        QTest::keyClicks(box(*w, "Text5"), QStringLiteral("1000"));
        QTest::keyClicks(box(*w, "Text6"), QStringLiteral("40"));
        QTest::keyClicks(box(*w, "Text10"), QStringLiteral("2300"));
    } else {
        QTest::keyClicks(box(*w, "Text2"), QStringLiteral("10"));
        QTest::keyClicks(box(*w, "Text1"), QStringLiteral("188"));
        QTest::keyClicks(box(*w, "Text6"), QStringLiteral("84"));
    }
    for (const QString &name : marked)
        QCOMPARE(box(*w, name.toLatin1().constData())->text(), QStringLiteral("~~~~~"));
}

QTEST_MAIN(CalcWindowsTest)
#include "calcwindows_test.moc"
