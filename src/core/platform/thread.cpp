#include "platform/thread.h"

namespace platform {

TThread::~TThread() { WaitFor(); }

void TThread::Resume()
{
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void TThread::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

} // namespace platform
