// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/busexecutor.h"

#include <QCoreApplication>
#include <QThread>

void SyncBusExecutor::post(std::function<void()> job, std::function<void()> done)
{
    if (job)
        job();
    if (done)
        done();
}

ThreadBusExecutor::ThreadBusExecutor()
    : m_thread(new QThread)
    , m_worker(new QObject)
{
    m_thread->setObjectName(QStringLiteral("1-Wire bus"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

ThreadBusExecutor::~ThreadBusExecutor()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
    // Undelivered dones go with their receivers: at once where no other
    // thread runs them, through its own event loop where one does.
    for (const auto &entry : m_receivers) {
        QObject *receiver = entry.second;
        const QThread *home = receiver->thread();
        if (!home || home == QThread::currentThread() || home->isFinished())
            delete receiver;
        else
            receiver->deleteLater();
    }
}

QObject *ThreadBusExecutor::receiverHere()
{
    std::lock_guard lock(m_mutex);
    QObject *&receiver = m_receivers[QThread::currentThread()];
    if (!receiver)
        receiver = new QObject; // made here, so it lives on this thread
    return receiver;
}

void ThreadBusExecutor::post(std::function<void()> job, std::function<void()> done)
{
    // The done goes back to the thread that posted it, whichever that is.
    QObject *back = receiverHere();
    ++*m_pending;
    QMetaObject::invokeMethod(
        m_worker,
        [pending = m_pending, job = std::move(job), done = std::move(done), back]() mutable {
            if (job)
                job();
            if (!done) {
                --*pending;
                return;
            }
            // The receiver goes only after this thread has stopped.
            QMetaObject::invokeMethod(
                back,
                [pending, done = std::move(done)] {
                    done();
                    --*pending;
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ThreadBusExecutor::drain()
{
    if (onBusThread())
        return;
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
}

void ThreadBusExecutor::flush()
{
    drain();
    QCoreApplication::sendPostedEvents(receiverHere());
}

bool ThreadBusExecutor::onBusThread() const
{
    return QThread::currentThread() == m_thread;
}
