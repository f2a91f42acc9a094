// The full edition's plug-in entry point, compiled with the edition's own identity (its
// JucePlugin_* definitions and its page) on the code it shares with the Vell edition.

#include "OrvaleDelayPage.h"

#include "FullEdition.h"
#include "ZkShellProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto d = full::makeDescription();
    d.name = JucePlugin_Name;
    d.resourceNames = OrvaleDelayPage::namedResourceList;
    d.resourceCount = OrvaleDelayPage::namedResourceListSize;
    d.getResource = OrvaleDelayPage::getNamedResource;
    d.getResourceFileName = OrvaleDelayPage::getNamedResourceOriginalFilename;
    return new zk::ShellProcessor(d);
}
