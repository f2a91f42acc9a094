// The built VST3 bundle's own factory, read the way a host scans it: the vendor, the three
// classes with the ids hosts store in their projects, and the program list a host shows.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <array>
#include <cstring>
#include <string>

namespace
{
using namespace Steinberg;

/** The text of a fixed-size field the factory filled (terminated within the field or not). */
template <size_t size> std::string text(const char8 (&field)[size])
{
    return std::string(field, strnlen(field, size));
}

/** The bundle's library, entered like a host enters it and left again on destruction. */
struct Module
{
    Module()
    {
        if (!library.open(ZK_VST3_BINARY)) return;
#if JUCE_LINUX || JUCE_BSD
        using Entry = bool (*)(void*);
        auto entry = reinterpret_cast<Entry>(library.getFunction("ModuleEntry"));
        exit = reinterpret_cast<Exit>(library.getFunction("ModuleExit"));
        entered = entry != nullptr && exit != nullptr && entry(library.getNativeHandle());
#elif JUCE_WINDOWS
        using Entry = bool (*)();
        auto entry = reinterpret_cast<Entry>(library.getFunction("InitDll"));
        exit = reinterpret_cast<Exit>(library.getFunction("ExitDll"));
        entered = entry == nullptr || entry();
#endif
        if (!entered) return;
        if (auto get = reinterpret_cast<GetFactoryProc>(library.getFunction("GetPluginFactory")))
            factory = owned(get());
    }
    ~Module()
    {
        factory = nullptr; // the factory goes before the module is left
        if (entered && exit != nullptr) exit();
        library.close();
    }

    using Exit = bool (*)();
    juce::DynamicLibrary library;
    Exit exit = nullptr;
    bool entered = false;
    IPtr<IPluginFactory> factory;
};

/** The class id {0xABCDEF01, word, 'ZKQs', 'DlyV'} as this platform's SDK lays it out in memory. */
std::array<uint8_t, 16> idBytes(uint32_t word)
{
    const uint8_t hi0 = (uint8_t)(word >> 24), hi1 = (uint8_t)(word >> 16), lo0 = (uint8_t)(word >> 8),
                  lo1 = (uint8_t)word;
#if JUCE_WINDOWS
    // COM layout: the first word little-endian, the second as two little-endian 16-bit halves
    // (high half first), the last eight bytes in order
    return {0x01, 0xEF, 0xCD, 0xAB, hi1, hi0, lo1, lo0, 'Z', 'K', 'Q', 's', 'D', 'l', 'y', 'V'};
#else
    // every word most significant byte first
    return {0xAB, 0xCD, 0xEF, 0x01, hi0, hi1, lo0, lo1, 'Z', 'K', 'Q', 's', 'D', 'l', 'y', 'V'};
#endif
}

struct ClassFacts
{
    const char* category;
    const char* subCategories;
    uint32_t word;  ///< the second word of the class id: which of the plug-in's classes it is
    const char* id; ///< the text hosts write into projects, the same on every platform
};

const ClassFacts classes[] = {
    {"Audio Module Class", "Fx|Delay", 0x9182FAEB, "ABCDEF019182FAEB5A4B5173446C7956"},
    {"Component Controller Class", "Fx|Delay", 0x1234ABCD, "ABCDEF011234ABCD5A4B5173446C7956"},
    {"Plugin Compatibility Class", "", 0xC0DEF00D, "ABCDEF01C0DEF00D5A4B5173446C7956"},
};

struct Vst3Factory : testing::Test
{
    void SetUp() override
    {
#if !(JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS)
        GTEST_SKIP() << "entering a bundle is only written for Linux and Windows";
#endif
        ASSERT_TRUE(module.entered) << "cannot enter " << ZK_VST3_BINARY;
        ASSERT_TRUE(module.factory);
    }
    Module module;
};
} // namespace

TEST_F(Vst3Factory, NamesTheVendorWithUnicodeClassInfo)
{
    PFactoryInfo info;
    ASSERT_EQ(module.factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(text(info.vendor), "Quellsound");
    EXPECT_EQ(text(info.url), "");
    EXPECT_EQ(text(info.email), "");
    EXPECT_NE(info.flags & PFactoryInfo::kUnicode, 0);
}

TEST_F(Vst3Factory, ListsItsThreeClassesWithTheirIds)
{
    FUnknownPtr<IPluginFactory2> factory(module.factory);
    ASSERT_TRUE(factory);
    ASSERT_EQ(factory->countClasses(), (int32)std::size(classes));

    for (const auto& facts : classes)
    {
        SCOPED_TRACE(facts.category);
        int found = 0;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo2 info;
            ASSERT_EQ(factory->getClassInfo2(i, &info), kResultOk);
            if (text(info.category) != facts.category) continue;
            ++found;
            EXPECT_EQ(text(info.name), "Orvale Delay Vell");
            EXPECT_EQ(text(info.subCategories), facts.subCategories);
            EXPECT_EQ(text(info.vendor), "Quellsound");
            EXPECT_EQ(text(info.version), "0.2.0");
            EXPECT_EQ(text(info.sdkVersion), "VST 3.7.12");
            EXPECT_EQ(info.classFlags, 0u);
            EXPECT_EQ(info.cardinality, (int32)PClassInfo::kManyInstances);

            const auto expected = idBytes(facts.word);
            EXPECT_EQ(std::memcmp(info.cid, expected.data(), expected.size()), 0)
                << "bytes " << juce::String::toHexString(info.cid, (int)sizeof(info.cid));
            char8 written[64] = {};
            FUID::fromTUID(info.cid).toString(written);
            EXPECT_STREQ(written, facts.id);
        }
        EXPECT_EQ(found, 1);
    }
}

// Hosts list the programs of every program list by name, and Steinberg's validator fails a program
// without one: the plug-in's single program is called "Default".
TEST_F(Vst3Factory, NamesItsOneProgram)
{
    const auto componentId = idBytes(0x9182FAEB);
    TUID cid;
    std::memcpy(cid, componentId.data(), sizeof(cid));
    void* created = nullptr;
    ASSERT_EQ(module.factory->createInstance(cid, Vst::IComponent::iid, &created), kResultOk);
    IPtr<Vst::IComponent> component = owned(static_cast<Vst::IComponent*>(created));
    ASSERT_EQ(component->initialize(nullptr), kResultOk);

    FUnknownPtr<Vst::IUnitInfo> units(component);
    ASSERT_TRUE(units);
    ASSERT_EQ(units->getProgramListCount(), 1);
    Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    ASSERT_EQ(list.programCount, 1);
    Vst::String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
    EXPECT_EQ(juce::String(
                  juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name))),
              "Default");

    component->terminate();
}
