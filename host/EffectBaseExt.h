/*
 * Declares the layer between the host's dispatcher calls and a concrete plug-in. Traffic runs both
 * ways: a host call enters through dispatch for the virtual hooks a subclass may override, while
 * the ask, query and request methods carry questions back to the host. Numbers in the onOpcode,
 * askHost and setFlagBit names match the Opcode, HostRequest and EffectFlag values in
 * EffectRecord.h. Speaker arrangements pass through several of the hooks as pointers to pointers,
 * so a callee can replace the caller's record.
 */
#pragma once
// The extended effect base: answers operation codes 25 to 76, hands every other code to
// EffectBase's dispatcher, and wraps the rest of the host's requests.

#include "host/EffectBase.h"
#include "host/KeyCodeRecord.h"
#include "host/PinInfo.h"
#include "host/SpeakerArrangement.h"

class EffectBaseExt : public EffectBase {
public:
    EffectBaseExt(HostCallback hostCallback, std::int32_t programs, std::int32_t parameters);

    // The value argument is an OrvWord because some codes carry an address in it: with
    // opGetSpeakers it points to the caller's input arrangement pointer, so narrowing it to 32
    // bits would break a 64-bit build.
    OrvWord dispatch(std::int32_t opcode, std::int32_t index, OrvWord value, void* pointer, float opt) override;

    virtual EditorBase* editorObject();
    virtual std::int32_t askHost6(std::int32_t value);
    virtual OrvWord askHost7(std::int32_t value);
    virtual std::int32_t askHost10(std::int32_t value);
    virtual std::int32_t onOpcode25(void* pointer);
    virtual std::int32_t askHost11();
    virtual std::int32_t askHost12();
    virtual bool onOpcode26(std::int32_t index);
    // Takes a value typed as text, in the parameter's own units. The LV2 wrapper sets every port
    // this way and then reads the stored result through getValueFn.
    virtual bool parameterFromText(std::int32_t index, char* text);
    // The number gives the place in the declaration order, one virtual per line: spareSlot88
    // follows 33 declarations later. Adding, removing or moving a virtual between them shifts the
    // slots behind it.
    virtual float spareSlot55(std::int32_t a, std::int32_t b);
    virtual std::int32_t onOpcode28();
    virtual bool programNameAt(std::int32_t category, std::int32_t index, char* text);
    virtual bool onOpcode30(std::int32_t index);
    virtual bool askHost13();
    virtual bool askHost14();
    virtual bool requestWindowSize(std::int32_t width, std::int32_t height);
    virtual float querySampleRate();
    virtual std::int32_t queryBlockSize();
    virtual std::int32_t askHost18();
    virtual std::int32_t askHost19();
    virtual std::int32_t askHost20(std::int32_t unsentArgument);
    virtual std::int32_t askHost21(std::int32_t unsentArgument);
    virtual void onOpcode31(std::int32_t index, bool state);
    virtual void onOpcode32(std::int32_t index, bool state);
    // The callee fills the host's record. The long label has 64 bytes and the short one 8,
    // terminators included.
    virtual bool inputPinInfo(std::int32_t index, PinInfo* info);
    virtual bool outputPinInfo(std::int32_t index, PinInfo* info);
    virtual std::int32_t effectCategory();
    virtual std::int32_t askHost22();
    // The answer can differ between runs: the LV2 wrapper reports 4 during an offline run and 1
    // otherwise.
    virtual std::int32_t queryProcessLevel();
    virtual std::int32_t askHost24();
    virtual void setFlagBit10(bool on);
    virtual void setFlagBit11(bool on);
    virtual std::int32_t onOpcode36();
    virtual std::int32_t onOpcode37();
    virtual bool askHost26(void* pointer, std::int32_t value, bool flag);
    virtual bool askHost27(void* pointer, std::int32_t value);
    virtual bool askHost25(void* pointer, std::int32_t value, std::int32_t count);
    virtual bool askHost28();
    virtual bool askHost29();
    virtual bool onOpcode38(void* pointer, std::int32_t value, bool flag);
    virtual bool onOpcode39(void* pointer, std::int32_t value);
    virtual bool onOpcode40(void* pointer, std::int32_t value);
    virtual std::int32_t spareSlot88();
    virtual std::int32_t spareSlot89();
    virtual std::int32_t askHost30(float value);
    virtual std::int32_t askHost49();
    virtual std::int32_t askHost31();
    virtual bool askHost32(char* text);
    virtual bool askHost33(char* text);
    virtual std::int32_t askHost34();
    virtual std::int32_t askHost35(std::int32_t index, std::int32_t value, void* pointer, float opt);
    virtual bool queryHostCapability(char* capabilityText);
    virtual void setFlagBit8(bool on);
    virtual void setFlagBit9(bool on);
    virtual std::int32_t askHost38();
    virtual std::int32_t askHost39(void* pointer);
    virtual bool askHost40(void* pointer);
    virtual std::int32_t askHost41();
    virtual bool askHost42();
    virtual bool onOpcode41(void* pointer);
    virtual bool setSpeakers(SpeakerArrangement* input, SpeakerArrangement* output);
    virtual bool getSpeakers(SpeakerArrangement** input, SpeakerArrangement** output);
    // Carries in one call what opBlockSize and opSampleRate deliver separately; the LV2 wrapper
    // uses the separate pair.
    virtual void setBlockSizeAndRate(std::int32_t frames, float rate);
    virtual bool onOpcode44(bool state);
    // No buffer length is passed here or to the other text hooks, so an override must keep to the
    // caller's limit by itself.
    virtual bool effectName(char* text);
    virtual bool onOpcode46(char* text);
    virtual bool vendorName(char* text);
    virtual bool productName(char* text);
    virtual std::int32_t vendorVersion();
    // Receives the dispatcher's arguments without the opcode and answers with a full OrvWord, wide
    // enough for an address.
    virtual OrvWord vendorSpecific(std::int32_t index, OrvWord value, void* pointer, float opt);
    virtual std::int32_t capability(char* text);
    virtual std::int32_t onOpcode54();
    virtual bool onOpcode55(std::int32_t index, std::int32_t value);
    virtual std::int32_t onOpcode52();
    virtual std::int32_t onOpcode53();
    virtual bool onOpcode56(std::int32_t index, void* pointer);
    virtual bool onOpcode57();
    virtual std::int32_t interfaceVersion();
    virtual std::int32_t onOpcode62(std::int32_t index, void* pointer);
    virtual std::int32_t onOpcode63(std::int32_t index, void* pointer);
    virtual std::int32_t onOpcode64(std::int32_t index, void* pointer);
    virtual bool onOpcode65(std::int32_t index);
    virtual bool onOpcode66(std::int32_t index, void* pointer);
    virtual bool onOpcode67();
    virtual bool onOpcode68();
    virtual bool beginParameterEdit(std::int32_t index);
    virtual bool endParameterEdit(std::int32_t index);
    virtual bool openHostFileSelector(void* request);
    virtual std::int32_t onOpcode73(std::int32_t value);
    virtual std::int32_t onOpcode70(void* pointer);
    // The LV2 wrapper records whether the run is offline before it sends opProcessStart, so a
    // process level asked for in here already describes the new run.
    virtual std::int32_t onProcessStart();
    virtual std::int32_t onProcessStop();
    virtual bool onOpcode74(std::int32_t value, float opt);
    virtual std::int32_t onOpcode75(void* pointer);
    virtual std::int32_t onOpcode76(void* pointer);
    // A record's size depends on its channel count: speakerArrangementBytes gives 8 + 2 * 112 =
    // 232 bytes for two channels.
    virtual bool allocateSpeakers(SpeakerArrangement** arrangement, std::int32_t channels);
    virtual bool releaseSpeakers(SpeakerArrangement** arrangement);
    virtual bool copySpeaker(Speaker* destination, const Speaker* source);
    virtual bool matchSpeakers(SpeakerArrangement** destination, const SpeakerArrangement* source);

    // These last three are not virtual, so a subclass cannot change them for callers that hold a
    // base pointer.
    bool askHost8(void* pointer);
    bool closeHostFileSelector(void* request);
    bool askHost48(void* pointer);
};
