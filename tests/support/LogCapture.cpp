/*
 * Routes Qt log messages into whichever capture is newest. The static handler sends each line to
 * the capture held in current. Each constructor saves the capture it hides and the handler it
 * replaces, and its destructor puts both back, so nested captures must be destroyed in reverse
 * order of creation. With forwarding on, non-debug lines also reach the replaced handler.
 */
#include "LogCapture.h"

#include <QMutexLocker>

#include <atomic>

namespace {
std::atomic<LogCapture*> current{nullptr};
} // namespace

LogCapture::LogCapture(bool forwardNonDebug) : forward(forwardNonDebug)
{
    outer = current.exchange(this);
    previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    current.store(outer);
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // If no capture is current, the line is dropped.
    LogCapture* self = current.load();
    if (!self)
        return;
    {
        QMutexLocker lock(&self->mutex);
        self->captured << text;
    }
    // Debug lines are never forwarded, even when forwarding is on.
    if (self->forward && self->previous && type != QtDebugMsg)
        self->previous(type, context, text);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString& part) const
{
    return count(part) > 0;
}

int LogCapture::count(const QString& part) const
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const QString& line : captured)
        n += line.contains(part) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}
