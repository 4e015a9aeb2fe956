// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A Qt generic plugin that drives the real alembix window from inside the
// process, for tests of the executable: QT_QPA_GENERIC_PLUGINS=alembixdriver
// loads it. ALEMBIX_TEST_DRIVE says what to do:
//   idle   wait for the window, print "ready";
//   pulse  tick «2 тена», set the widest take-off pulse, press «start»,
//          accept every question, print "started".
// Never part of the program.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGenericPlugin>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace
{
class Driver final : public QObject
{
public:
    explicit Driver(const QString &drive)
        : m_drive(drive)
    {
        // Made before the application's event loop: the timer starts with it.
        QTimer::singleShot(0, this, [this] {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, &Driver::step);
            timer->start(20);
        });
    }

private:
    static QWidget *window()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("Form1") && w->isVisible())
                return w;
        }
        return nullptr;
    }

    static void answer(QWidget *modal)
    {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            (yes ? yes : static_cast<QAbstractButton *>(box->defaultButton()))->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->accept();
        }
    }

    static void say(const char *line)
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }

    template <class T> static T *control(QWidget *form, const char *name)
    {
        return form->findChild<T *>(QString::fromLatin1(name));
    }

    void step()
    {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            answer(modal);
            return;
        }
        if (m_done || m_acting)
            return;
        QWidget *form = window();
        if (!form)
            return;
        m_acting = true;
        if (m_drive == QLatin1String("pulse")) {
            if (auto *check1 = control<QAbstractButton>(form, "Check1"))
                check1->setChecked(true);
            if (auto *wider = control<QAbstractButton>(form, "Command21")) {
                for (int i = 0; i < 100; ++i)
                    wider->click();
            }
            // Clicked from the event loop, not from this timer's slot: a
            // timer does not fire again inside its own slot's nested loops,
            // and «start»'s questions are answered from there.
            if (auto *start = control<QAbstractButton>(form, "start"))
                QMetaObject::invokeMethod(start, &QAbstractButton::click, Qt::QueuedConnection);
            say("started");
        } else {
            say("ready");
        }
        m_done = true;
        m_acting = false;
    }

    QString m_drive;
    bool m_done = false;
    bool m_acting = false;
};

class DriverPlugin final : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "alembixdriver.json")

public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("alembixdriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new Driver(qEnvironmentVariable("ALEMBIX_TEST_DRIVE"));
    }
};
} // namespace

#include "alembixdriver.moc"
