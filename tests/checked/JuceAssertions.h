#pragma once

// Included ahead of every C++ file of a checked build (cmake/Sanitizers.cmake): a jassert that
// fires prints its file and line and aborts the program, so the test or fuzz run that tripped it
// fails, wherever it fired (our code, JUCE's, the plug-in's wrapper).
//
// A test that deliberately hands JUCE a value outside its contract, to check that our own code
// copes, says so with an ExpectedJuceAssertions scope on its thread: the assertions it expects are
// counted instead.

#include <cstdio>
#include <cstdlib>

namespace zk::checked
{
inline thread_local int expectedAssertions = 0; ///< >0 inside an ExpectedJuceAssertions scope
inline thread_local int assertionsSeen = 0;     ///< assertions counted inside such scopes

inline void juceAssertionFailed(const char* file, int line) noexcept
{
    if (expectedAssertions > 0)
    {
        ++assertionsSeen;
        return;
    }
    std::fprintf(stderr, "JUCE Assertion failure in %s:%d\n", file, line);
    std::fflush(stderr);
    std::abort();
}

/** While it lives, JUCE assertions on this thread are counted, not fatal. */
struct ExpectedJuceAssertions
{
    ExpectedJuceAssertions() : before(assertionsSeen) { ++expectedAssertions; }
    ~ExpectedJuceAssertions() { --expectedAssertions; }
    int count() const { return assertionsSeen - before; }
    int before;
};
} // namespace zk::checked

#define JUCE_LOG_CURRENT_ASSERTION zk::checked::juceAssertionFailed(__FILE__, __LINE__)
