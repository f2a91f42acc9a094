#pragma once

// JUCE's X window system (opened by the message thread, below) needs its declarations.
#ifndef JUCE_GUI_BASICS_INCLUDE_XHEADERS
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
// declares juce::detail::dispatchNextMessageOnSystemQueue, which both loops below run
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

namespace zk::lv2
{

/** JUCE's message loop for every instance in the process (one thread, shared through a
    juce::SharedResourcePointer) while no editor is open.

    It sleeps in the loop's poll until a message (a timer's call, an async callback) or an X event
    arrives: an idle instance costs no wake-ups of its own here. (JUCE's own plug-in message
    thread looks for work every millisecond, a thousand wake-ups a second per process.)

    Host threads only (construction, start, stop); never the audio thread. start and stop may
    allocate. */
class MessageThread final : public juce::Thread
{
public:
    MessageThread() : juce::Thread("Zk LV2 messages") { start(); }
    ~MessageThread() override { stop(); }

    /** Runs the loop on this thread; returns once it is JUCE's message thread. */
    void start()
    {
        if (isThreadRunning()) return;
        initialised.reset();
        startThread(juce::Thread::Priority::high);
        initialised.wait(10000);
    }

    /** Ends the loop and waits for the thread: the caller's thread may take the loop over. */
    void stop()
    {
        if (!isThreadRunning()) return;
        signalThreadShouldExit();
        // wakes the poll: the loop comes round, sees the exit flag and returns
        juce::MessageManager::callAsync([] {});
        stopThread(-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        initialised.signal();
        // blocks in the poll until something is to be dispatched, then dispatches it
        while (!threadShouldExit())
            juce::detail::dispatchNextMessageOnSystemQueue(false);
    }

    juce::WaitableEvent initialised;
    JUCE_DECLARE_NON_COPYABLE(MessageThread)
};

/** While an editor is open, the host's UI thread runs JUCE's message loop in its idle calls: this
    stops the shared message thread and makes the calling thread JUCE's message thread; the last
    one to go starts the message thread again. Host UI thread only. */
class HostDrivenEventLoop
{
public:
    HostDrivenEventLoop()
    {
        messageThread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
    ~HostDrivenEventLoop() { messageThread->start(); }

    /** Dispatches everything pending, without waiting. */
    void processPendingEvents()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (juce::detail::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }

private:
    juce::SharedResourcePointer<MessageThread> messageThread;
};

} // namespace zk::lv2
