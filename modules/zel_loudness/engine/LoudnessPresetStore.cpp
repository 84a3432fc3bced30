/*
 * Keeps the preset, theme, shader and parameter-migration lists: factory JSON built into the
 * binary, merged with what the settings hold, then looked up by name or index. The constructor
 * reads only the factory texts; loadFromSettings fills the lists, so it has to run before look-ups
 * can see merged entries. One non-recursive mutex guards the lists, so a method that locks it must
 * not be called with it held. Lists are handed out as shared, reference-counted vars, so an edit
 * puts a changed copy of the array in place instead of altering one that a reader may still hold.
 */
#include "engine/LoudnessPresetStore.h"

#include "params/PluginParameterCatalogue.h"
#include "util/PluginNestingLimit.h"

#include <ZelResources.h>

namespace
{
constexpr int maximumDecimalPlaces = 15;
// Longer decimal keys would not fit an int; no list is that long anyway.
constexpr int maximumLegacyKeyLength = 9;

juce::String resourceText (const char* name)
{
    int size = 0;
    if (const auto* data = ZelResources::getNamedResource (name, size))
        return juce::String::fromUTF8 (data, size);
    // An unknown resource name gives empty text, which mergeSettingsList treats as having no
    // factory list.
    return {};
}

juce::var parseOrVoid (const juce::String& text)
{
    juce::var value;
    // Text that fails to parse becomes void, and a member looked up in a void var is void again,
    // so callers can chain look-ups without checking each step.
    return PluginNestingLimit::parseJson (text, value).wasOk() ? value : juce::var();
}

void reportIgnored (const juce::String& key, const juce::String& why)
{
    juce::Logger::writeToLog ("Global settings: the stored \"" + key + "\" " + why
                              + "; the factory entries are used instead.");
}

// A new array var holding the same elements, so that changing it leaves copies of the old one
// alone.
juce::var copyOfArray (const juce::var& list)
{
    // The copy is shallow: the new array has its own slots, but entries that are objects are still
    // shared with the old one. An entry must therefore be cloned before it is changed.
    if (const auto* elements = list.getArray())
        return juce::var (juce::Array<juce::var> (*elements));
    // Anything but an array gives an empty array, so getArray() on the result is never null.
    return juce::var (juce::Array<juce::var>());
}
} // namespace

LoudnessPresetStore& LoudnessPresetStore::instance()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static LoudnessPresetStore store;
    return store;
}

// Members are initialised in the order of their declaration, so presetsText has to be declared
// before factoryDefaultPreset, which parses it.
LoudnessPresetStore::LoudnessPresetStore()
    : presetsText (resourceText ("presets_json")),
      themesText (resourceText ("themes_json")),
      shadersText (resourceText ("shaders_json")),
      paramsMigrationText (resourceText ("paramsMigration_json")),
      factoryDefaultPreset (parseOrVoid (presetsText)["factoryDefaultPreset"].toString())
{
}

//==================================================================================================
// Settings file

void LoudnessPresetStore::loadFromSettings (const juce::PropertySet& settings)
{
    // Merged before the lock is taken: parsing is the long part and touches nothing of ours.
    auto mergedDefault = mergeSettingsList (settings, "defaultPreset", {});
    // Each name serves twice: as the key in the settings and as the member that holds the list
    // inside the JSON object.
    auto mergedPresets = mergeSettingsList (settings, "presets", presetsText);
    auto mergedThemes = mergeSettingsList (settings, "themes", themesText);
    auto mergedShaders = mergeSettingsList (settings, "shaders", shadersText);
    auto mergedMigration = mergeSettingsList (settings, "paramsMigration", paramsMigrationText);

    // All lists change under one lock, together with the name lists derived from paramsMigration,
    // so no reader that locks sees new migration data beside old names.
    const std::lock_guard<std::mutex> lock (mutex);
    defaultPreset = std::move (mergedDefault);
    presets = std::move (mergedPresets);
    themes = std::move (mergedThemes);
    shaders = std::move (mergedShaders);
    paramsMigration = std::move (mergedMigration);
    rebuildMigrationLists();
}

juce::var LoudnessPresetStore::getShaders() const
{
    {
        // The inner scope releases the lock before the fallback below, which parses the factory
        // text afresh on each call and needs no guarded list.
        const std::lock_guard<std::mutex> lock (mutex);
        if (shaders.isObject())
            return shaders["shaders"];
    }

    return parseOrVoid (shadersText)["shaders"];
}

void LoudnessPresetStore::writeToSettings (juce::PropertySet& settings) const
{
    const std::lock_guard<std::mutex> lock (mutex);

    const auto write = [&settings] (const char* key, const juce::var& value)
    {
        // A void value is written as empty text, because JSON::toString would turn it into the
        // word null.
        settings.setValue (key, value.isVoid() ? juce::String() : juce::JSON::toString (value, false, maximumDecimalPlaces));
    };

    write ("defaultPreset", defaultPreset);
    write ("presets", presets);
    write ("themes", themes);
    write ("paramsMigration", paramsMigration);
}

juce::var LoudnessPresetStore::mergeSettingsList (const juce::PropertySet& settings, const juce::String& key,
                                                  const juce::String& factoryText)
{
    const auto storedText = settings.getValue (key, {});
    juce::var user;
    const auto userParse = PluginNestingLimit::parseJson (storedText, user);

    // Without a factory list there is nothing to merge with, so the stored value is used as it is;
    // defaultPreset takes this way.
    if (factoryText.isEmpty())
        return user;

    juce::var factory;
    if (juce::JSON::parse (factoryText, factory).failed())
        return user;

    const juce::Identifier member (key);
    const auto factoryList = factory[member];

    if (userParse.failed())
    {
        // The message is logged just for lists that are arrays in the factory data; for other
        // shapes the factory value is taken silently.
        if (factoryList.isArray())
            reportIgnored (key, "is not valid JSON (" + userParse.getErrorMessage() + ")");
        return factory;
    }

    // Settings may hold a bare list, or the inner object without its wrapper.
    if (factory.isObject())
    {
        const auto userMember = user.isObject() ? user[member] : juce::var();

        // Brings the stored value to the factory's shape, so that one look-up below serves both:
        // under "presets", a bare [a, b] becomes { "presets": [a, b] }. The var takes ownership of
        // the new wrapper.
        if ((factoryList.isArray() && user.isArray()) || (factoryList.isObject() && user.isObject() && userMember.isVoid()))
        {
            auto* wrapper = new juce::DynamicObject();
            wrapper->setProperty (member, user);
            user = juce::var (wrapper);
        }
    }

    const auto userList = user.isObject() ? user[member] : juce::var();

    // Merging needs an array on both sides; in every other case the factory value wins. A void
    // user value is not reported, since it holds nothing that could be lost.
    if (! (factory.isObject() && user.isObject() && factoryList.isArray() && userList.isArray()))
    {
        if (factoryList.isArray() && ! user.isVoid())
            reportIgnored (key, "holds no list of entries");
        return factory;
    }

    // Factory entries come first and in their own order, so they keep their indices however many
    // user entries follow.
    juce::Array<juce::var> merged (*factoryList.getArray());
    juce::StringArray factoryNames;

    for (const auto& entry : *factoryList.getArray())
        if (const auto name = entry["name"].toString(); name.isNotEmpty())
            factoryNames.add (name);

    // A stored entry survives only if its name is no factory name, compared with case, and its
    // "user" flag is set. With factory entries A and B and stored entries B, C (user) and D (no
    // flag), the result is A, the factory's B, then C.
    for (const auto& entry : *userList.getArray())
        if (! factoryNames.contains (entry["name"].toString(), false) && static_cast<bool> (entry["user"]))
            merged.add (entry);

    // The stored object is the base of the result: its other members stay and only its list is
    // replaced. Other members of the factory object are not carried over.
    user.getDynamicObject()->setProperty (member, juce::var (merged));
    return user;
}

// Takes no lock itself, so the caller must hold the mutex. The order of the names matters, because
// translateLegacyKey uses a numeric key as a position in these lists.
void LoudnessPresetStore::rebuildMigrationLists()
{
    const auto lists = paramsMigration["paramsMigration"];
    const std::pair<const char*, juce::StringArray*> targets[] = { { "parametersInt", &migrationIntNames },
                                                                    { "parametersFloat", &migrationFloatNames },
                                                                    { "parametersBool", &migrationBoolNames } };

    for (const auto& [key, names] : targets)
    {
        // Cleared before the look-up, so a list missing from the new data ends up empty instead of
        // keeping its former names.
        names->clear();
        if (const auto* list = lists[key].getArray())
            for (const auto& name : *list)
                names->add (name.toString());
    }
}

void LoudnessPresetStore::resetPresetsToFactory()
{
    resetToFactory (PRESET_TYPE_PRESET);
}

void LoudnessPresetStore::resetThemesToFactory()
{
    resetToFactory (PRESET_TYPE_THEME);
}

void LoudnessPresetStore::resetToFactory (PresetType type)
{
    const auto factory = parseOrVoid (type == PRESET_TYPE_PRESET ? presetsText : themesText);
    // If the factory text cannot be parsed, the current list stays.
    if (factory.isVoid())
        return;

    // setList takes the lock, so it must not be held here. The freshly parsed list shares no
    // objects with lists handed out earlier.
    setList (type, factory[listKey (type)]);
}

//==================================================================================================
// Lists and look-ups

const char* LoudnessPresetStore::listKey (PresetType type) noexcept
{
    // Any type other than the theme type maps to "presets", as in the non-const listHolder; the
    // methods that write through these two check the type first.
    return type == PRESET_TYPE_THEME ? "themes" : "presets";
}

juce::var& LoudnessPresetStore::listHolder (PresetType type)
{
    return type == PRESET_TYPE_THEME ? themes : presets;
}

const juce::var* LoudnessPresetStore::listHolder (PresetType type) const
{
    switch (type)
    {
        case PRESET_TYPE_PRESET: return &presets;
        case PRESET_TYPE_THEME: return &themes;
    }
    return nullptr;
}

juce::var LoudnessPresetStore::getList (PresetType type) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto* holder = listHolder (type);
    // The var returned shares its array with the store, so callers must treat it as read-only.
    return holder != nullptr ? (*holder)[listKey (type)] : juce::var();
}

void LoudnessPresetStore::setList (PresetType type, const juce::var& list)
{
    if (type != PRESET_TYPE_PRESET && type != PRESET_TYPE_THEME)
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    auto& holder = listHolder (type);

    // Makes the wrapper object when none is there yet, which also ensures that getDynamicObject()
    // below is not null.
    if (! holder.isObject())
        holder = juce::var (new juce::DynamicObject());

    holder.getDynamicObject()->setProperty (listKey (type), list);
}

void LoudnessPresetStore::replaceEntry (PresetType type, const juce::var& original, const juce::var& replacement)
{
    auto* originalObject = original.getDynamicObject();
    if (originalObject == nullptr || (type != PRESET_TYPE_PRESET && type != PRESET_TYPE_THEME))
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    auto& holder = listHolder (type);
    const auto list = holder[listKey (type)];

    if (const auto* elements = list.getArray())
    {
        for (int i = 0; i < elements->size(); ++i)
        {
            // Entries are matched by object identity, not by name: original must be the very
            // object obtained from getList or findEntry. A clone with equal contents matches
            // nothing, and the call then changes nothing.
            if (elements->getReference (i).getDynamicObject() == originalObject)
            {
                // The slot is changed in a copy, so a thread walking a list it got from getList is
                // not disturbed.
                auto changed = copyOfArray (list);
                changed.getArray()->set (i, replacement);
                holder.getDynamicObject()->setProperty (listKey (type), changed);
                return;
            }
        }
    }
}

juce::var LoudnessPresetStore::findEntry (PresetType type, const juce::String& name) const
{
    // The lock is held only while the list is fetched; the search then runs on that snapshot.
    // Names are compared with case, and the first of several equal names wins.
    const auto list = getList (type);

    if (const auto* elements = list.getArray())
        for (const auto& entry : *elements)
            if (entry["name"].toString() == name)
                return entry;

    return {};
}

juce::var LoudnessPresetStore::findPreset (const juce::String& name) const
{
    return findEntry (PRESET_TYPE_PRESET, name);
}

juce::var LoudnessPresetStore::findTheme (const juce::String& name) const
{
    return findEntry (PRESET_TYPE_THEME, name);
}

int LoudnessPresetStore::getNumPrograms() const
{
    const auto list = getList (PRESET_TYPE_PRESET);
    return list.isArray() ? list.size() : 0;
}

juce::String LoudnessPresetStore::getProgramName (int index) const
{
    const auto list = getList (PRESET_TYPE_PRESET);
    const auto* elements = list.getArray();

    // The index is checked against this call's own list, since the list may have shrunk after the
    // caller asked for the number of programs.
    if (elements == nullptr || ! juce::isPositiveAndBelow (index, elements->size()))
        return {};

    return elements->getReference (index)["name"].toString();
}

void LoudnessPresetStore::changeProgramName (int index, const juce::String& newName)
{
    // Reading and writing back happen under one lock; going through getList and setList would let
    // another thread's change slip in between and be lost.
    const std::lock_guard<std::mutex> lock (mutex);
    const auto list = presets["presets"];
    const auto* elements = list.getArray();

    if (elements == nullptr || ! juce::isPositiveAndBelow (index, elements->size()))
        return;

    // A deep copy is renamed, so holders of the old entry keep the old name. That old object is no
    // longer in the list, so replaceEntry will not find it afterwards.
    auto renamed = elements->getReference (index).clone();
    if (auto* object = renamed.getDynamicObject())
        object->setProperty ("name", newName);

    auto changed = copyOfArray (list);
    changed.getArray()->set (index, renamed);
    presets.getDynamicObject()->setProperty ("presets", changed);
}

//==================================================================================================
// Default preset

juce::var LoudnessPresetStore::getDefaultPreset() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return defaultPreset;
}

void LoudnessPresetStore::setDefaultPreset (const juce::var& preset)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Cloned, so that later changes to the caller's object do not reach the stored default.
    defaultPreset = preset.clone();
}

juce::String LoudnessPresetStore::getFactoryDefaultPreset() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return factoryDefaultPreset;
}

//==================================================================================================
// Parameter keys

const juce::StringArray* LoudnessPresetStore::migrationList (int kind) const noexcept
{
    switch (kind)
    {
        case 0: return &migrationIntNames;
        case 1: return &migrationFloatNames;
        case 2: return &migrationBoolNames;
        default: return nullptr;
    }
}

bool LoudnessPresetStore::translateLegacyKey (const juce::StringArray& migrationList, juce::String& key)
{
    // Digits alone mean the position is never negative, so only the upper bound needs a check. On
    // failure the key is left as it was.
    if (! key.containsOnly ("0123456789") || key.length() > maximumLegacyKeyLength)
        return false;

    const int position = key.getIntValue();
    if (position >= migrationList.size())
        return false;

    // The number is a zero-based position: with the names a, b and c, the key "2" becomes "c",
    // while "3" is refused.
    key = migrationList[position];
    return true;
}

int LoudnessPresetStore::parameterIndexByName (int version, const juce::String& key, int kind) const
{
    const auto* list = migrationList (kind);
    if (list == nullptr)
        return -1;

    auto name = key;

    if (name.containsOnly ("0123456789"))
    {
        // Keys made of digits are accepted from version 1 only; in any other version they name no
        // parameter.
        if (version != 1)
            return -1;

        // loadFromSettings may rebuild the name lists at any moment; migrationList returned only a
        // pointer, so the contents must be read under the lock.
        const std::lock_guard<std::mutex> lock (mutex);
        translateLegacyKey (*list, name);
    }

    // Taken after the translation, because the pointer refers to the text inside name and changing
    // name could leave it dangling.
    const auto* id = name.toRawUTF8();

    switch (kind)
    {
        case 0: return findIntParameter (id);
        case 1: return findFloatParameter (id);
        // Only kind 2 gets here, since other unknown kinds had no list and returned -1 above.
        default: return findBoolParameter (id);
    }
}

bool LoudnessPresetStore::forceLoadPresetRanges (const juce::var& entry)
{
    const auto options = entry["options"];
    // A missing option counts as false, and so does a void entry, such as findPreset returns for
    // an unknown name.
    return options.isObject() && static_cast<bool> (options["forceLoadPresetRanges"]);
}
