// Linux: the web view's X window, held in a juce::XEmbedComponent, placed again when only the
// editor's place in its window changes (see ZkEmbeddedWindows.h).

#include "ZkEmbeddedWindows.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace zk::editorPlatform
{
namespace
{

/** Listens to the moves of one component and its parents; deletes itself with the component. */
class EmbeddedWindowFollower final : private juce::ComponentMovementWatcher
{
public:
    explicit EmbeddedWindowFollower(juce::Component& component)
        : juce::ComponentMovementWatcher(&component), watched(component)
    {
    }

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized(bool wasMoved, bool /*wasResized*/) override
    {
        // a change of size reaches the embedded component itself through the layout
        if (wasMoved) placeEmbeddedWindows(watched);
    }
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    void componentBeingDeleted(juce::Component& component) override
    {
        juce::ComponentMovementWatcher::componentBeingDeleted(component);
        if (&component == &watched) delete this;
    }

    static void placeEmbeddedWindows(juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* embedded = dynamic_cast<juce::XEmbedComponent*>(child))
                embedded->updateEmbeddedBounds();
            placeEmbeddedWindows(*child);
        }
    }

    juce::Component& watched;
};

} // namespace

void keepEmbeddedWindowsInPlace(juce::Component& component)
{
    new EmbeddedWindowFollower(component); // owned by the component's deletion, above
}

} // namespace zk::editorPlatform
