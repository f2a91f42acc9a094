#include "ZkShellEditor.h"

#include "ZkEditorPlatform.h"
#include "ZkPageResources.h"

#include <cmath>

namespace zk
{

ShellEditor::ShellEditor(ShellProcessor& processor)
    : juce::AudioProcessorEditor(processor), shellProcessor(processor)
{
    // read before anything sizes the editor: every resize stores its own scale
    const double stored = shellProcessor.winScale.load();

    const int w = designWidth(), h = designHeight();
    setResizable(true, false);
    setResizeLimits((2 * w) / 5, (2 * h) / 5, 2 * w, 2 * h);
    getConstrainer()->setFixedAspectRatio(w > 0 && h > 0 ? (double)w / h : 0.0);

    const double s = openingScale(stored, maxScaleForDisplay());
    setSize(juce::roundToInt(w * s), juce::roundToInt(h * s)); // resized() stores winScale

    startTimer(tickMs);
}

ShellEditor::~ShellEditor()
{
    stopTimer();
    endOpenGestures();
    const editorPlatform::PipeGuard guard; // the web view says goodbye to its WebKit process
    if (webViewPipe != nullptr) webViewPipe->beforeClose();
    webView.reset();
    webViewPipe.reset();
}

void ShellEditor::endOpenGestures()
{
    for (const auto& id : grabbedIds)
        if (auto* parameter = shellProcessor.parameterTree.getParameter(id)) parameter->endChangeGesture();
    grabbedIds.clear();
    for (const auto& gesture : editGestures)
        if (auto* parameter = shellProcessor.parameterTree.getParameter(gesture.id))
            parameter->endChangeGesture();
    editGestures.clear();
}

void ShellEditor::keepEditGestureOpen(const juce::String& id, juce::RangedAudioParameter& parameter)
{
    for (auto& gesture : editGestures)
        if (gesture.id == id)
        {
            gesture.ticksLeft = editGestureTicks;
            return;
        }
    parameter.beginChangeGesture();
    editGestures.push_back({id, editGestureTicks});
}

void ShellEditor::ageEditGestures(int ticks)
{
    for (auto it = editGestures.begin(); it != editGestures.end();)
    {
        if ((it->ticksLeft -= ticks) > 0)
        {
            ++it;
            continue;
        }
        if (auto* parameter = shellProcessor.parameterTree.getParameter(it->id))
            parameter->endChangeGesture();
        it = editGestures.erase(it);
    }
}

void ShellEditor::createWebView()
{
    if (const auto missing = editorPlatform::missingWebViewRuntime(); missing.isNotEmpty())
    {
        showProblem(missing);
        return;
    }

    // the data folder is only WebView2's (Windows); it is made with the web view, so that an
    // editor built without ever being shown leaves nothing on disk
    dataFolder = editorPlatform::webViewDataFolder();
    dataFolder.createDirectory();

    using Options = juce::WebBrowserComponent::Options;
    const auto options =
        Options{}
            .withBackend(Options::Backend::webview2)
            .withWinWebView2Options(Options::WinWebView2{}
                                        .withUserDataFolder(dataFolder)
                                        .withBackgroundColour(juce::Colour(background)))
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withResourceProvider([this](const juce::String& address) { return provideResource(address); })
            .withEventListener("zk", [this](juce::var payload) { handlePageEvent(payload); });

    // the web view starts its WebKit process here and writes to it; a process that cannot
    // start must not take the host with it
    const editorPlatform::PipeGuard guard;
    webView = std::make_unique<juce::WebBrowserComponent>(options);
    webViewPipe = std::make_unique<editorPlatform::WebViewPipeHolder>();
    // at once: a process that ends before the pipe is held leaves JUCE's reader spinning for good
    webViewPipe->tryToHold();
    addAndMakeVisible(*webView);
    setWebViewBounds();
    ticksWaitingForPage = 0;
    webView->goToURL(juce::WebBrowserComponent::getResourceProviderRoot());
}

void ShellEditor::setStateSink(std::function<void(const juce::var&)> sink)
{
    stateSink = std::move(sink);
}

std::optional<juce::WebBrowserComponent::Resource>
ShellEditor::provideResource(const juce::String& address) const
{
    return findPageResource(shellProcessor.description, address);
}

void ShellEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(background));
    if (problem.isEmpty()) return;
    g.setColour(juce::Colour(0xffd9d2c5));
    g.setFont(juce::FontOptions(15.0f));
    g.drawFittedText(problem, getLocalBounds().reduced(24), juce::Justification::centred, 3);
}

void ShellEditor::showProblem(const juce::String& text)
{
    problem = text;
    if (webView != nullptr)
    {
        // taken off the editor, not only hidden: on Linux the web view's embedded X window stays
        // on screen while its component is merely invisible
        webView->setVisible(false);
        removeChildComponent(webView.get());
    }
    repaint();
}

namespace
{
const char* const pageStoppedText = "The page stopped responding: close this window and open it again.";
}

void ShellEditor::probePage()
{
    ++ticksSinceProbe;
    const bool answerOverdue = ticksSinceProbe >= probeAnswerTicks;
    if (!probeOutstanding && ticksSinceProbe >= probeEveryTicks)
    {
        // a process that has stopped reading is not written to: JUCE's write would block here
        if (webViewPipe == nullptr || webViewPipe->childKeepsUp())
        {
            probeOutstanding = true;
            ticksSinceProbe = 0;
            const editorPlatform::PipeGuard guard;
            webView->evaluateJavascript("0",
                                        [safe = juce::Component::SafePointer<ShellEditor>(this)](
                                            juce::WebBrowserComponent::EvaluationResult result)
                                        {
                                            if (safe != nullptr)
                                                safe->answerProbe(result.getError() == nullptr);
                                        });
            return;
        }
    }
    if (answerOverdue && !pageStalled)
    {
        pageStalled = true;
        showProblem(pageStoppedText);
    }
}

void ShellEditor::answerProbe(bool pageAnswered)
{
    // JUCE's Linux web view hands each answer of its process to the oldest waiting callback, and
    // its process answers every script it runs (the state messages too): an answer here is the
    // process's latest, whichever script it was for
    probeOutstanding = false;
    ticksSinceProbe = 0;
    if (pageAnswered)
    {
        // a page that crashes now and then is reloaded each time; one that keeps crashing is not
        if (++answersSinceReload >= reloadForgetAnswers) reloads = 0;
        if (pageStalled)
        {
            pageStalled = false;
            problem.clear();
            if (webView != nullptr) addAndMakeVisible(*webView);
            repaint();
        }
        return;
    }
    if (pageReady) reloadPage();
}

void ShellEditor::reloadPage()
{
    if (reloads >= reloadLimit)
    {
        showProblem(pageStoppedText);
        return;
    }
    ++reloads;
    answersSinceReload = 0;
    // the page that held them is gone
    endOpenGestures();
    pageReady = false;
    ticksWaitingForPage = 0;
    const editorPlatform::PipeGuard guard;
    webView->goToURL(juce::WebBrowserComponent::getResourceProviderRoot());
}

void ShellEditor::setWebViewBounds()
{
    if (webView == nullptr) return;
    webView->setBounds(0, 0, juce::roundToInt(getWidth() * viewScale),
                       juce::roundToInt(getHeight() * viewScale));
}

void ShellEditor::resized()
{
    setWebViewBounds();
    // a host that squeezes the editor to nothing (while it hides or rebuilds its window) must
    // not change the size the project reopens at
    if (getWidth() > 50 && designWidth() > 0)
        shellProcessor.winScale.store((double)getWidth() / designWidth());
    tickCount = 0;
}

double ShellEditor::scaleLimitFor(juce::Rectangle<int> workArea, int designWidth, int designHeight)
{
    const double s =
        juce::jmin(0.88 * workArea.getWidth() / designWidth, 0.86 * workArea.getHeight() / designHeight);
    if (!std::isfinite(s)) return 1.0;
    return juce::jmax(s, 0.4);
}

double ShellEditor::openingScale(double storedScale, double displayLimit)
{
    const double s = storedScale > 0.39 && storedScale < 2.01 ? storedScale : 1.0;
    return juce::jmin(s, displayLimit);
}

double ShellEditor::maxScaleForDisplay() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    if (isShowing()) display = displays.getDisplayForRect(getScreenBounds());
    if (display == nullptr) display = displays.getPrimaryDisplay();
    if (display == nullptr) return 1.0;
    return scaleLimitFor(display->userArea, designWidth(), designHeight());
}

std::optional<ShellEditor::Measured> ShellEditor::judgeWidths(int host, int view, int surface,
                                                              double viewScale, double clip)
{
    if (host < 50 || view < 50 || surface < 50) return std::nullopt;
    const double r = (double)host / view;
    if (std::abs(r - 1.0) > 0.015)
    {
        const double candidate = viewScale * r;
        if (candidate > 0.4 && candidate < 4.0) return Measured{candidate, clip, true};
    }
    return Measured{viewScale, juce::jlimit(0.2, 1.0, (double)juce::jmin(view, host) / surface), false};
}

void ShellEditor::measureVisiblePart()
{
    auto* peer = getPeer();
    if (peer == nullptr || webView == nullptr) return;
    const auto widths = editorPlatform::measureWebViewWindows(peer->getNativeHandle());
    if (!widths) return;
    const auto measured = judgeWidths(widths->host, widths->view, widths->surface, viewScale, clip);
    if (!measured) return;
    viewScale = measured->viewScale;
    clip = measured->clip;
    if (measured->rescaled) setWebViewBounds();
}

bool ShellEditor::isOnScreen() const
{
    if (stateSink) return sinkShown;
    auto* peer = getPeer();
    return isShowing() && peer != nullptr && editorPlatform::windowIsShown(peer->getNativeHandle());
}

void ShellEditor::timerCallback()
{
    if (webView == nullptr && problem.isEmpty() && isShowing()) createWebView();
    if (webViewPipe != nullptr) webViewPipe->tryToHold();

    if (tickCount < fastTicks || tickCount % slowEvery == 0) measureVisiblePart();
    ++tickCount;
    ageEditGestures();

    // A page nobody can see gets nothing to draw: no messages while hidden, one at once when that
    // changes either way (it tells the page), then the usual rhythm again. The serial waits while
    // hidden, so a restore in between makes the first message after showing again full.
    const bool wasShown = shown;
    shown = isOnScreen();
    // a web view process that has stopped reading gets no more: JUCE's write would block the
    // message thread once the pipe is full; the serial waits, so the next message is full when
    // a restore came in between
    if ((shown || wasShown) && (webViewPipe == nullptr || webViewPipe->childKeepsUp()))
    {
        const int serial = shellProcessor.stateSerial.load();
        const bool full = serial != lastStateSerial;
        lastStateSerial = serial;
        sendState(full);
    }
    if (!shown) return; // the page and its process rest: no probes, no waiting for "ready"

    if (webView != nullptr && !stateSink && ((pageReady && problem.isEmpty()) || pageStalled)) probePage();

    // a page that has not answered for some seconds leaves a blank window: say why instead, and
    // go on waiting while its process runs ("ready" shows the page after all); a process that ends
    // meanwhile turns the line into the one for a stopped page
    const auto starting = editorPlatform::pageStartingText();
    if (webView != nullptr && !pageReady && (problem.isEmpty() || problem == starting) &&
        ++ticksWaitingForPage >= readyTimeoutTicks)
    {
        const bool ended = webViewPipe != nullptr && webViewPipe->processEnded(*webView);
        const juce::String line = ended ? juce::String(pageStoppedText) : starting;
        if (line != problem) showProblem(line);
    }
}

} // namespace zk
