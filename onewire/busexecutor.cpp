#include "onewire/busexecutor.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

std::unique_ptr<BusExecutor> BusExecutor::forClock(Clock &clock)
{
    if (dynamic_cast<ManualClock *>(&clock))
        return std::make_unique<SyncBusExecutor>();
    return std::make_unique<ThreadBusExecutor>();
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
    m_thread->start();
}

ThreadBusExecutor::~ThreadBusExecutor()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void ThreadBusExecutor::post(std::function<void()> job, std::function<void()> done)
{
    // Results go back to the poster's thread; when the poster is this
    // object's thread, a destroyed executor takes undelivered ones with it.
    QPointer<QObject> back(this);
    QMetaObject::invokeMethod(
        m_worker,
        [job = std::move(job), done = std::move(done), back]() mutable {
            if (job)
                job();
            if (done && back)
                QMetaObject::invokeMethod(back.data(), std::move(done), Qt::QueuedConnection);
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
    QCoreApplication::sendPostedEvents(this);
}

bool ThreadBusExecutor::onBusThread() const
{
    return QThread::currentThread() == m_thread;
}
