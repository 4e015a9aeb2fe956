// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// mailrun-demo: a window host for the Mailrun control. With --form it shows a form made in
// Qt Designer around the control instead (mailrun-demo.ui is one).

#include "demowindow.h"
#include "formhost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScopedPointer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mailrun"));
    QApplication::setApplicationName(QStringLiteral("mailrun-demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Окно с элементом управления Mailrun"));
    parser.addHelpOption();
    const QCommandLineOption formOption(
        QStringLiteral("form"), QStringLiteral("Показать форму Qt Designer (.ui) с элементом MailrunAgent"),
        QStringLiteral("FILE"));
    parser.addOption(formOption);
    parser.process(app);

    if (parser.isSet(formOption)) {
        const FormHost::Loaded loaded = FormHost::load(parser.value(formOption));
        if (!loaded.form) {
            std::fprintf(stderr, "%s\n", qPrintable(loaded.error));
            return 1;
        }
        QScopedPointer<QWidget> form(loaded.form);
        form->show();
        return QApplication::exec();
    }

    DemoWindow window;
    window.show();
    return QApplication::exec();
}
