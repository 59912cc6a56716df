#pragma once
// The application object: the title, the guard every event handler runs in,
// the default error handler and the end request.
//
// Handlers nest: a modal box runs its own event loop inside the handler that
// opened it. QCoreApplication::quit() would end every running loop at once,
// modal ones included, so an end request made while a handler is running is
// only noted, and carried out when the outermost handler returns.

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

class TApplication {
public:
    // The application title: caption of the plain message box and of the
    // default error handler's box.
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }

    // Runs one event handler. Every exception it raises is caught here and
    // shown by the default error handler; the rest of the handler is
    // abandoned. Nothing ever crosses the Qt event loop.
    void RunHandler(const std::function<void()>& handler);

    // Default error handler: shows the error's message in a modal box
    // (application title, error icon, one OK button).
    void HandleException(const std::exception& error);
    void ShowException(const QString& message);

    // Number of handlers running now, nested ones included.
    int HandlerDepth() const { return FHandlerDepth; }

    // Asks the program to end: at once when no handler runs, otherwise when
    // the outermost handler returns.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // What ending means; QCoreApplication::quit() unless replaced (tests).
    void SetOnEnd(std::function<void()> onEnd);
    // Forgets an end request (tests that run several programs in one process).
    void ClearEndRequest() { FTerminated = false; }

private:
    void End();

    QString FTitle;
    int FHandlerDepth = 0;
    bool FTerminated = false;
    std::function<void()> FOnEnd;
};

TApplication& Application();

// Connects a Qt signal to a handler method `void Handler(QObject* Sender)` of
// `form`, run inside the handler guard with `sender` as Sender.
template <class Sender, class Signal, class Form>
void BindEvent(Sender* sender, Signal signal, Form* form, void (Form::*handler)(QObject*))
{
    QObject::connect(sender, signal, form,
                     [sender, form, handler] { Application().RunHandler([&] { (form->*handler)(sender); }); });
}
