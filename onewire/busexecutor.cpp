// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/busexecutor.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <thread>

namespace
{
using Steady = std::chrono::steady_clock;

// On the bus thread: run at due. An event loop's timer may fire up to a
// millisecond late, so it wakes the thread a millisecond early and the rest
// is waited on the monotonic clock itself.
void runAt(QObject *worker, Steady::time_point due, std::function<void()> run)
{
    const auto early = std::chrono::duration_cast<std::chrono::milliseconds>(due - Steady::now()).count() - 1;
    if (early >= 1) {
        auto *timer = new QTimer(worker);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, worker,
                         [timer, worker, due, run = std::move(run)]() mutable {
                             delete timer;
                             runAt(worker, due, std::move(run));
                         });
        timer->start(static_cast<int>(std::min<long long>(early, 1'000'000'000)));
        return;
    }
    while (Steady::now() < due)
        std::this_thread::yield();
    run();
}
} // namespace

bool BusExecutor::postAt(std::chrono::steady_clock::time_point, std::function<void()>, std::function<void()>)
{
    return false;
}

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
    // Deadlines not yet due are dropped with the thread; their timers are
    // stopped on it, the only thread that may.
    QObject::connect(
        m_thread, &QThread::finished, m_thread,
        [worker = m_worker] { qDeleteAll(worker->findChildren<QTimer *>()); }, Qt::DirectConnection);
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

std::function<void()> ThreadBusExecutor::busSide(std::shared_ptr<std::atomic<int>> pending,
                                                 std::function<void()> job, std::function<void()> done,
                                                 QObject *back)
{
    return [pending = std::move(pending), job = std::move(job), done = std::move(done), back]() mutable {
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
    };
}

void ThreadBusExecutor::post(std::function<void()> job, std::function<void()> done)
{
    // The done goes back to the thread that posted it, whichever that is.
    QObject *back = receiverHere();
    ++*m_pending;
    QMetaObject::invokeMethod(m_worker, busSide(m_pending, std::move(job), std::move(done), back),
                              Qt::QueuedConnection);
}

bool ThreadBusExecutor::postAt(std::chrono::steady_clock::time_point due, std::function<void()> job,
                               std::function<void()> done)
{
    QObject *back = receiverHere();
    ++*m_pending;
    // Armed in order with the jobs posted before it, then timed by the bus
    // thread alone.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, due, run = busSide(m_pending, std::move(job), std::move(done), back)]() mutable {
            runAt(worker, due, std::move(run));
        },
        Qt::QueuedConnection);
    return true;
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
