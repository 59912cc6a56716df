#include "widgets/Application.h"

#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QMessageBox>

TApplication& Application()
{
    static TApplication application;
    return application;
}

void TApplication::RunHandler(const std::function<void()>& handler)
{
    ++FHandlerDepth;
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    --FHandlerDepth;
    if (FHandlerDepth == 0 && FTerminated) End();
}

void TApplication::HandleException(const std::exception& error)
{
    ShowException(QString::fromStdString(error.what()));
}

void TApplication::ShowException(const QString& message)
{
    // The box runs its own loop; count it as a running handler so that an
    // end request made meanwhile waits for it.
    ++FHandlerDepth;
    try {
        UiServices().MessageBox(FTitle, message, QMessageBox::Critical);
    } catch (...) {
        // A failing box must not take the program down.
    }
    --FHandlerDepth;
    if (FHandlerDepth == 0 && FTerminated) End();
}

void TApplication::Terminate()
{
    FTerminated = true;
    if (FHandlerDepth == 0) End();
}

void TApplication::SetOnEnd(std::function<void()> onEnd)
{
    FOnEnd = std::move(onEnd);
}

void TApplication::End()
{
    if (FOnEnd)
        FOnEnd();
    else
        QCoreApplication::quit();
}
