#pragma once

#include "ZkEditorPlatform.h"
#include "ZkShellProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <optional>

namespace zk
{

/** The plug-in's editor: a web view showing the compiled-in page, and nothing else of its own
    but a background colour (and one line of advice when the page cannot be shown).

    It keeps its size a multiple of the design size within 40 % to 200 % of it and under the
    display's limit, remembers the window scale in the processor, measures how much of the page
    the host really shows (Windows' WebView2 only), and every 33 ms sends the page the processor's
    state as the "zkState" event. The page's requests arrive as "zk" events (handlePageEvent).

    The web view is made on the first timer tick at which the editor is showing on screen, not
    in the constructor: hosts and build tools construct editors without a display (JUCE's LV2
    helper, a host asking whether there is an editor), and the web view starts a WebKit process
    that needs one. Everything else works without a web view.

    Message thread only. Owns the web view; everything that must outlive it is in the processor.
*/
class ShellEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit ShellEditor(ShellProcessor& processor);
    ~ShellEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The largest window scale the display the editor is on (else the main one) allows: 88 % of
        its work area's width and 86 % of its height, never below 0.4; 1 without a display. */
    double maxScaleForDisplay() const;

    /** A "zkState" message to the page, when the page is ready. full adds the page's stored
        text, the sample rate and whether this is the standalone program. Takes the processor's
        peak. */
    void sendState(bool full);

    /** One "zk" request of the page (its payload as JSON gives it); anything malformed is
        ignored. */
    void handlePageEvent(const juce::var& payload);

    /** Answers the web view's request for a page file. */
    std::optional<juce::WebBrowserComponent::Resource> provideResource(const juce::String& address) const;

    /** Where the state messages go instead of the web view (for programs that drive the editor
        without one); an empty function restores the web view. */
    void setStateSink(std::function<void(const juce::var&)> sink);
    /** For such programs, which have no window to look at: whether their page counts as shown
        (true until said otherwise). */
    void setSinkShown(bool isShown) noexcept { sinkShown = isShown; }

    /** Whether the page is on the screen for someone to see: the editor showing in its window and
        that native window really displayed (not hidden by the host, minimised or unmapped). The
        page learns it as `shown` in every state message; while it is false no state goes out, so
        that the page and its web process rest. */
    bool isOnScreen() const;

    /** The measured share of the page's surface that is visible, 0.2 to 1. */
    double visibleShare() const noexcept { return clip; }
    /** The factor from the editor's size to the web view's. */
    double webViewScale() const noexcept { return viewScale; }
    /** Whether the page has said "ready". */
    bool isPageReady() const noexcept { return pageReady; }
    /** The line painted instead of the page, empty while the page is (or may yet be) shown. */
    const juce::String& problemText() const noexcept { return problem; }
    /** How often the page has been loaded again after its web process ended (recently: a page
        that has answered for about a minute since clears the count). */
    int pageReloads() const noexcept { return reloads; }
    /** The web view, once made. */
    juce::WebBrowserComponent* getWebView() const noexcept { return webView.get(); }

    /** The scale the display's work area allows for a design of w x h (no lower bound of 0.4
        applied yet when not finite: 1). */
    static double scaleLimitFor(juce::Rectangle<int> workArea, int designWidth, int designHeight);
    /** The scale an editor opens at: the stored scale when 0.39 < stored < 2.01, else 1, and
        never above the display's limit. */
    static double openingScale(double storedScale, double displayLimit);

    /** What one measurement of the windows' widths (physical pixels) does: either a new web view
        scale (when the host's window and the web view's differ by more than 1.5 %) or a new
        visible share. */
    struct Measured
    {
        double viewScale;
        double clip;
        bool rescaled; ///< the web view's size must follow viewScale
    };
    static std::optional<Measured> judgeWidths(int host, int view, int surface, double viewScale,
                                               double clip);

    static constexpr int tickMs = 33;
    static constexpr int fastTicks = 150;         ///< measure at every tick this long after a resize
    static constexpr int slowEvery = 30;          ///< then at every 30th
    static constexpr int readyTimeoutTicks = 180; ///< about 6 s for the page to say "ready"
    static constexpr int probeEveryTicks = 30;    ///< a ready page is asked to answer about once a second
    static constexpr int probeAnswerTicks = 180;  ///< about 6 s without an answer: the page has stopped
    static constexpr int reloadLimit = 3;         ///< reloads after a lost page process, then the advice
    static constexpr int reloadForgetAnswers =
        60; ///< answers (about a minute) of a live page clear the count
    static constexpr int idLimit = 64;
    static constexpr int editGestureTicks = 10; ///< about a third of a second after the last change
    static constexpr juce::uint32 background = 0xff050506;

    /** One tick of the 33 ms timer: makes the web view once the editor is showing, measures the
        visible part, sends the state (full after opening and after each restore) while the page
        is on screen, and one message at once whenever that changes. */
    void timerCallback() override;

private:
    void createWebView();
    void measureVisiblePart();
    void setWebViewBounds();
    void showProblem(const juce::String& text);
    /** Once a second a ready page is asked to evaluate a script. WebKit answers with an error
        once the page's web process has ended (crashed or killed): the page is then loaded again,
        which starts a new one (up to reloadLimit times in a row, then the advice is painted
        instead of a frozen page). No answer at all for probeAnswerTicks means the web view's own process has
        stopped or gone: the advice is painted until an answer comes. */
    void probePage();
    void answerProbe(bool pageAnswered);
    void reloadPage();
    /** Ends every change gesture still open: those of the drags the page has begun and not ended
        and those the editor opened around single changes. A drag the page has not finished (the
        editor closes, the page loads again) must not leave the host inside a gesture. */
    void endOpenGestures();
    /** A "set" for a parameter the page has not grabbed: hosts record automation and make undo
        steps only inside a change gesture, so the editor opens one (or keeps its own open) and
        ends it editGestureTicks after the last such change. A run of wheel turns or arrow keys is
        one gesture. */
    void keepEditGestureOpen(const juce::String& id, juce::RangedAudioParameter& parameter);
    /** Ticks pass for the gestures opened around single changes: those whose time is up end
        (all of them for editGestureTicks). */
    void ageEditGestures(int ticks = 1);
    int designWidth() const noexcept { return shellProcessor.description.designWidth; }
    int designHeight() const noexcept { return shellProcessor.description.designHeight; }

    ShellProcessor& shellProcessor;
    std::unique_ptr<juce::WebBrowserComponent> webView;
    std::unique_ptr<editorPlatform::WebViewPipeHolder> webViewPipe; ///< outlives webView
    juce::StringArray grabbedIds;
    /** Gestures the editor opened around changes the page did not grab, with the ticks left
        before each ends. */
    struct EditGesture
    {
        juce::String id;
        int ticksLeft;
    };
    std::vector<EditGesture> editGestures;
    bool pageReady = false;
    bool shown = false; ///< isOnScreen() as last seen, what the page was told
    bool sinkShown = true;
    int lastStateSerial = -1;
    int tickCount = 0;
    double viewScale = 1.0;
    double clip = 1.0;

    std::function<void(const juce::var&)> stateSink;
    juce::File dataFolder;
    int ticksWaitingForPage = 0; ///< ticks since the web view was made, until "ready"
    juce::String problem;
    int ticksSinceProbe = 0;
    bool probeOutstanding = false;
    bool pageStalled = false; ///< the problem shown is a page that stopped answering
    int reloads = 0;
    int answersSinceReload = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShellEditor)
};

} // namespace zk
