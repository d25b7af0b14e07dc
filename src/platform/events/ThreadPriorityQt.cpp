#include "platform/events/ThreadPriority.h"

#include <QThread>

void RaiseCurrentThreadPriority()
{
    // Qt maps the request onto the scheduler's range for the thread's
    // policy; under the default policy that range is empty and nothing
    // changes, silently.
    QThread::currentThread()->setPriority(QThread::HighPriority);
}
