#include "core/HandOver.h"

#include <QThread>

#include <exception>

UiHandOver::UiHandOver(QObject* uiContext) : m_context(uiContext) {}

bool UiHandOver::onUiThread() const
{
    return !m_context || QThread::currentThread() == m_context->thread();
}

void UiHandOver::run(const std::function<void()>& fn) const
{
    if (onUiThread()) {
        fn();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        m_context.data(),
        [&] {
            // Caught here because an exception must not travel through Qt's event loop.
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void UiHandOver::post(std::function<void()> fn) const
{
    if (onUiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(m_context.data(), std::move(fn), Qt::QueuedConnection);
}
