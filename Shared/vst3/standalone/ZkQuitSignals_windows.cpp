// Windows ends a program through its window messages, which JUCE turns into a quit request itself:
// no signals to turn into one.

#include "ZkQuitSignals.h"

namespace zk
{

QuitSignals::QuitSignals(std::function<void()> onQuit) : onQuitRequest(std::move(onQuit)) {}
QuitSignals::~QuitSignals() = default;

} // namespace zk
