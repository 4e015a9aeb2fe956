// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "formhost.h"

#include "mailsender/mailrunagent.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUiLoader>

namespace
{
// The control comes from this program's own library, whether or not the Designer plugin is
// installed where QUiLoader would look.
class Loader final : public QUiLoader
{
public:
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        if (className != QLatin1String("MailrunAgent"))
            return QUiLoader::createWidget(className, parent, name);
        auto *agent = new MailrunAgent(parent);
        agent->setObjectName(name);
        return agent;
    }
};

template <typename T> T *named(QWidget *form, const char *name)
{
    return form->findChild<T *>(QLatin1String(name));
}

void wire(QWidget *form, MailrunAgent *agent)
{
    auto *send = named<QPushButton>(form, "cmdSend");
    auto *stop = named<QPushButton>(form, "cmdBreak");
    auto *result = named<QLabel>(form, "lblResult");
    auto *recipient = named<QLineEdit>(form, "txtRecipient");
    auto *subject = named<QLineEdit>(form, "txtSubject");
    auto *body = named<QPlainTextEdit>(form, "txtBody");
    const auto setRunning = [send, stop](bool running) {
        if (send)
            send->setEnabled(!running);
        if (stop)
            stop->setEnabled(running);
    };
    const auto show = [result](const QString &text) {
        if (result)
            result->setText(text);
    };

    // Fields the form leaves out keep the values it was designed with.
    if (recipient)
        recipient->setText(agent->msgRecipient());
    if (subject)
        subject->setText(agent->msgSubject());
    if (body)
        body->setPlainText(agent->msgBody());

    if (send)
        QObject::connect(send, &QPushButton::clicked, agent, [=] {
            if (recipient)
                agent->setMsgRecipient(recipient->text());
            if (subject)
                agent->setMsgSubject(subject->text());
            if (body)
                agent->setMsgBody(body->toPlainText());
            show(QString());
            setRunning(true);
            agent->SendMessage();
        });
    if (stop)
        QObject::connect(stop, &QPushButton::clicked, agent, &MailrunAgent::BreakSession);
    if (auto *about = named<QPushButton>(form, "cmdAbout"))
        QObject::connect(about, &QPushButton::clicked, agent, &MailrunAgent::About);
    QObject::connect(agent, &MailrunAgent::SessionOver, form, [=] {
        setRunning(false);
        show(QStringLiteral("Письмо отправлено."));
    });
    QObject::connect(agent, &MailrunAgent::SessionError, form, [=](QString &errMsg) {
        setRunning(false);
        show(QStringLiteral("Ошибка: ") + errMsg);
    });

    // The attachment buttons work on the list the control was given at design time.
    if (auto *add = named<QPushButton>(form, "cmdAdd"))
        QObject::connect(add, &QPushButton::clicked, agent, [form, agent] {
            if (auto *list = qobject_cast<QListWidget *>(agent->msgListOfFiles()))
                list->addItems(QFileDialog::getOpenFileNames(form, QStringLiteral("Вложить файлы")));
        });
    if (auto *remove = named<QPushButton>(form, "cmdRemove"))
        QObject::connect(remove, &QPushButton::clicked, agent, [agent] {
            if (auto *list = qobject_cast<QListWidget *>(agent->msgListOfFiles()))
                delete list->currentItem();
        });
}
} // namespace

namespace FormHost
{
Loaded load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, QStringLiteral("Не удалось открыть форму %1: %2").arg(path, file.errorString())};
    Loader loader;
    QWidget *form = loader.load(&file);
    if (!form)
        return {nullptr, QStringLiteral("Не удалось загрузить форму %1: %2").arg(path, loader.errorString())};
    MailrunAgent *agent = agentOf(form);
    if (!agent) {
        delete form;
        return {nullptr, QStringLiteral("В форме %1 нет элемента MailrunAgent").arg(path)};
    }
    agent->resolveObjectNames();
    wire(form, agent);
    return {form, QString()};
}

MailrunAgent *agentOf(const QWidget *form)
{
    return form ? form->findChild<MailrunAgent *>() : nullptr;
}
} // namespace FormHost
