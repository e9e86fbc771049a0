// The bundle's editor, sonavilla_ui.so: the Windows editor's skin and behaviour on the X11 view
// backend, embedded in the host's window. It talks to the plug-in through ports only: a control
// the user moves is written to its port (the number in the port's unit, found through the
// effect's own conversion), and the host's port events move the controls. The effect behind
// the editor here makes no sound: it holds the values and answers the texts, and it (like the
// conversion's) never creates an engine.

#include "editor/ReverbEditor.h"
#include "effect/SonavillaEffect.h"
#include "gui/CFrame.h"
#include "gui/x11/X11Platform.h"
#include "host/PluginEntry.h"
#include "host/SpeakerArrangement.h"
#include "lv2/HostedEffect.h"
#include "lv2/Lv2Ui.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

EffectRecord* createEffectRecord(HostCallback host)
{
    EffectBase* effect = createPluginEffect(host);
    return effect != nullptr ? effect->effectRecord() : nullptr;
}

class EditorUi;
std::vector<EditorUi*> openUis;

// One editor in one host window.
class EditorUi {
public:
    EditorUi(const lv2port::Variant& variant, LV2UI_Write_Function write, LV2UI_Controller controller,
             const LV2_URID_Map* map)
        : variant(variant), write(write), controller(controller), oracle(&createEffectRecord)
    {
        // Without the host's map no atom event can be read: the name line then shows the
        // factory name of the current program's slot.
        if (map != nullptr) {
            eventTransfer = map->map(map->handle, LV2_ATOM__eventTransfer);
            stringType = map->map(map->handle, LV2_ATOM__String);
        }
        openUis.push_back(this);
        effect = std::make_unique<SonavillaEffect>(&EditorUi::hostEntry);
        // The plug-in makes the sound: the texts here come from the values alone.
        effect->showTextsWithoutEngine();
        if (variant.layout.audioOutputs == 4)
            useFourOutputs();
        editor = new (std::nothrow) ReverbEditor(effect.get());
        if (editor != nullptr) {
            editor->readPeaksFrom(&EditorUi::readHeldPeaks, this);
            // The host routes sends itself.
            editor->hideSendSwitch();
        }
    }

    ~EditorUi()
    {
        if (editor != nullptr && editor->getFrame() != nullptr)
            editor->closeWindow();
        effect.reset();
        openUis.erase(std::remove(openUis.begin(), openUis.end(), this), openUis.end());
    }

    bool open(Window parent)
    {
        if (editor == nullptr || editor->openWindow(reinterpret_cast<void*>(uintptr_t(parent))) != 1 ||
            editor->getFrame() == nullptr)
            return false;
        // The frame is the skin's whole width; as on Windows, the stereo editor's window shows
        // the part without the surround section.
        XResizeWindow(x11Display(), window(), unsigned(size().right - size().left),
                      unsigned(size().bottom - size().top));
        // Named, so that tools and tests find the editor inside the host's window.
        XStoreName(x11Display(), window(), lv2ui::kWindowName);
        XSync(x11Display(), False);
        return true;
    }

    Window window() const { return editor->getFrame()->nativeWindow(); }
    const EditorRect& size() const { return editor->editorRect(); }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (port == variant.layout.programName()) {
            if (format != 0 && format == eventTransfer)
                learnProgramName(size, static_cast<const LV2_Atom*>(buffer));
            return;
        }
        if (format != 0 || size != sizeof(float) || buffer == nullptr)
            return;
        float portValue = 0.0f;
        std::memcpy(&portValue, buffer, sizeof portValue);
        if (port == variant.layout.programOutput()) {
            learnProgram(portValue);
            return;
        }
        for (uint32_t side = 0; side < 2; ++side) {
            if (port == variant.layout.heldPeak(side)) {
                heldLatest[side] = portValue;
                heldSinceRead[side] = std::max(heldSinceRead[side], portValue);
                return;
            }
        }
        for (int32_t index = 0; index < lv2port::kParameterPorts; ++index) {
            if (variant.layout.parameter(uint32_t(index)) != port)
                continue;
            const float normalised = oracle.typed(index, portValue);
            // The host echoes what this editor wrote: a value it already shows changes nothing.
            if (normalised == effect->parameterValue(index))
                return;
            effect->setParameterValue(index, normalised);
            editor->parameterChanged(index, effect->parameterValue(index));
            return;
        }
    }

    int idle()
    {
        CFrame* frame = editor->getFrame();
        if (frame == nullptr || !frame->isOpen())
            return 1;
        frame->handleEvents();
        editor->idleTick();
        sendChosenProgram();
        return 0;
    }

private:
    // A program the user chose here goes to the program port, which selects it exactly; the
    // parameter ports follow with the numbers that type its values exactly where such numbers
    // exist, so that the host's ports and what it saves stand for the program (typed after
    // the selection, they change nothing).
    void sendChosenProgram()
    {
        const int32_t current = effect->currentProgram();
        if (current == knownProgram)
            return;
        knownProgram = current;
        const auto programValue = static_cast<float>(current);
        write(controller, variant.layout.programInput(), sizeof programValue, 0, &programValue);
        for (int32_t index = 0; index < lv2port::kParameterPorts; ++index) {
            const float portValue = oracle.nearestPortValue(index, effect->parameterValue(index));
            write(controller, variant.layout.parameter(uint32_t(index)), sizeof portValue, 0, &portValue);
            // This effect tells no editor of a program change, and the host's echo of these
            // values changes nothing here: the knobs and texts are shown the program's values now.
            editor->parameterChanged(index, effect->parameterValue(index));
        }
    }

    // The plug-in's current program, for its name: the editor's effect takes the program's
    // place in its bank but keeps the values it shows, since the host's parameter ports carry
    // those (a program restored from a session may have been edited).
    void learnProgram(float portValue)
    {
        if (!(portValue >= 0.0f && portValue <= float(lv2port::kProgramPortMaximum)))
            return;
        const auto program = static_cast<int32_t>(portValue + 0.5f);
        knownProgram = program;
        if (program == effect->currentProgram())
            return;
        float values[lv2port::kParameterPorts];
        for (int32_t index = 0; index < lv2port::kParameterPorts; ++index)
            values[index] = effect->parameterValue(index);
        effect->selectProgram(program);
        for (int32_t index = 0; index < lv2port::kParameterPorts; ++index)
            effect->setParameterValue(index, values[index]);
    }

    // The plug-in's name of its current program (a preset or a restored bank renames it): the
    // editor's effect renames its current program, and the name line shows it at the next idle.
    // The plug-in repeats the name, so a name that arrives before the program's number is put
    // right at the next repetition.
    void learnProgramName(uint32_t size, const LV2_Atom* atom)
    {
        if (atom == nullptr || size < sizeof(LV2_Atom) || atom->type != stringType || atom->size == 0 ||
            atom->size > size - sizeof(LV2_Atom))
            return;
        char name[kProgramNameBytes] = {};
        const auto* text = reinterpret_cast<const char*>(atom + 1);
        std::memcpy(name, text, std::min<std::size_t>(atom->size, sizeof name - 1));
        effect->renameProgram(name);
    }

    // The meters' reading: the highest held peak the host reported since the last reading, or
    // the last one when none came (a host reports an output port only when it changes).
    static void readHeldPeaks(void* context, float& left, float& right)
    {
        auto* self = static_cast<EditorUi*>(context);
        float* sides[2] = {&left, &right};
        for (int side = 0; side < 2; ++side) {
            *sides[side] = std::max(self->heldSinceRead[side], self->heldLatest[side]);
            self->heldSinceRead[side] = 0.0f;
        }
    }

    void useFourOutputs()
    {
        SpeakerArrangement input{};
        SpeakerArrangement output{};
        input.arrangementType = kArrangementStereo;
        input.channelCount = 2;
        output.arrangementType = kArrangementQuad;
        output.channelCount = 4;
        EffectRecord* record = effect->effectRecord();
        record->dispatchFn(record, opSetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output, 0.0f);
    }

    // The effect's questions to its host; a user's change goes to its port.
    static OrvWord ORV_CALLBACK hostEntry(EffectRecord* record, int32_t opcode, int32_t index, OrvWord, void*,
                                          float opt)
    {
        if (opcode != hostAutomate || index < 0 || index >= lv2port::kParameterPorts)
            return 0;
        for (EditorUi* ui : openUis) {
            if (ui->effect == nullptr || ui->effect->effectRecord() != record)
                continue;
            const float portValue = ui->oracle.portValueFor(index, opt);
            ui->write(ui->controller, ui->variant.layout.parameter(uint32_t(index)), sizeof portValue, 0, &portValue);
            // What the Windows effect tells its editor of itself: the value's knob, text and
            // field follow.
            if (ui->editor != nullptr)
                ui->editor->parameterChanged(index, ui->effect->parameterValue(index));
        }
        return 0;
    }

    const lv2port::Variant& variant;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    ConversionOracle oracle;
    std::unique_ptr<SonavillaEffect> effect;
    ReverbEditor* editor = nullptr; // owned by the effect
    int32_t knownProgram = 0;       // the plug-in's, as last written or reported
    LV2_URID eventTransfer = 0;
    LV2_URID stringType = 0;
    float heldLatest[2] = {};
    float heldSinceRead[2] = {};
};

const void* findFeature(const LV2_Feature* const* features, const char* uri)
{
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp(features[i]->URI, uri) == 0)
            return features[i]->data;
    return nullptr;
}

const lv2port::Variant* variantFor(const char* pluginUri)
{
    for (const lv2port::Variant* variant : {&lv2port::kStereo, &lv2port::kSurround})
        if (pluginUri != nullptr && std::strcmp(pluginUri, variant->uri) == 0)
            return variant;
    return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    const lv2port::Variant* variant = variantFor(pluginUri);
    const void* parent = findFeature(features, LV2_UI__parent);
    if (variant == nullptr || parent == nullptr || write == nullptr || x11Display() == nullptr)
        return nullptr;
    registerBuiltInBitmaps(kEmbeddedBitmaps, kEmbeddedBitmapCount);
    registerBuiltInDocuments(kEmbeddedDocuments, kEmbeddedDocumentCount);
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    auto* ui = new (std::nothrow) EditorUi(*variant, write, controller, map);
    if (ui == nullptr || !ui->open(Window(reinterpret_cast<uintptr_t>(parent)))) {
        delete ui;
        return nullptr;
    }
    if (widget != nullptr)
        *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(ui->window()));
    if (const auto* resize = static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize)))
        resize->ui_resize(resize->handle, ui->size().right - ui->size().left, ui->size().bottom - ui->size().top);
    return ui;
}

void cleanup(LV2UI_Handle handle)
{
    delete static_cast<EditorUi*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<EditorUi*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle)
{
    return static_cast<EditorUi*>(handle)->idle();
}

const LV2UI_Idle_Interface kIdle{&idle};

const void* extensionData(const char* uri)
{
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptors[] = {
    {lv2ui::kStereoUri, &instantiate, &cleanup, &portEvent, &extensionData},
    {lv2ui::kSurroundUri, &instantiate, &cleanup, &portEvent, &extensionData},
};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index < 2 ? &kDescriptors[index] : nullptr;
}
