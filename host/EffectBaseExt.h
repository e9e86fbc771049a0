/*
 * Turns the host's single numbered entry point into overridable methods, and gives the effect
 * typed methods for the requests it sends back. A host call reaches dispatch as an opcode with
 * four loosely typed arguments, and a concrete effect changes its answers by overriding the
 * matching method. The ask and query methods run the other way, towards the callback given to the
 * constructor. Numbers in the names come from two separate lists, Opcode and HostRequest, so
 * onOpcode31 and askHost31 have nothing in common.
 */
#pragma once
// The extended effect base: answers operation codes 25 to 76, hands every other code to
// EffectBase's dispatcher, and wraps the rest of the host's requests.

#include "host/EffectBase.h"
#include "host/KeyCodeRecord.h"
#include "host/PinInfo.h"
#include "host/SpeakerArrangement.h"

// Opcodes 59 to 61 fall within the range but have no method declared here, since they are key and
// knob events meant for the editor.
class EffectBaseExt : public EffectBase {
public:
    // HostedEffect stores itself in hostUserData only after the entry point returns, so a host
    // request made during construction cannot yet be matched to its instance.
    EffectBaseExt(HostCallback hostCallback, int32_t programs, int32_t parameters);

    // Both value and the answer must stay OrvWord wide: opSetSpeakers and opGetSpeakers pass an
    // address in value, which an int32_t would cut short in a 64-bit build.
    OrvWord dispatch(int32_t opcode, int32_t index, OrvWord value, void* pointer, float opt) override;

    virtual EditorBase* editorObject();
    virtual int32_t askHost6(int32_t value);
    virtual OrvWord askHost7(int32_t value);
    virtual int32_t askHost10(int32_t value);
    virtual int32_t onOpcode25(void* pointer);
    virtual int32_t askHost11();
    virtual int32_t askHost12();
    virtual bool onOpcode26(int32_t index);
    // The text is in displayed units, with the unit suffix. HostedEffect types a centred port
    // value of 75 as 75 * 2 - 100 = 50, then reads the stored result through getValueFn.
    virtual bool parameterFromText(int32_t index, char* text);
    virtual float spareSlot55(int32_t a, int32_t b);
    virtual int32_t onOpcode28();
    virtual bool programNameAt(int32_t category, int32_t index, char* text);
    virtual bool onOpcode30(int32_t index);
    virtual bool askHost13();
    virtual bool askHost14();
    virtual bool requestWindowSize(int32_t width, int32_t height);
    virtual float querySampleRate();
    virtual int32_t queryBlockSize();
    virtual int32_t askHost18();
    virtual int32_t askHost19();
    virtual int32_t askHost20(int32_t unsentArgument);
    virtual int32_t askHost21(int32_t unsentArgument);
    virtual void onOpcode31(int32_t index, bool state);
    virtual void onOpcode32(int32_t index, bool state);
    // The label has room for 63 characters and a terminator, the short label for 7 and a
    // terminator.
    virtual bool inputPinInfo(int32_t index, PinInfo* info);
    virtual bool outputPinInfo(int32_t index, PinInfo* info);
    virtual int32_t effectCategory();
    virtual int32_t askHost22();
    virtual int32_t queryProcessLevel();
    virtual int32_t askHost24();
    virtual void setFlagBit10(bool on);
    virtual void setFlagBit11(bool on);
    virtual int32_t onOpcode36();
    virtual int32_t onOpcode37();
    virtual bool askHost26(void* pointer, int32_t value, bool flag);
    virtual bool askHost27(void* pointer, int32_t value);
    virtual bool askHost25(void* pointer, int32_t value, int32_t count);
    virtual bool askHost28();
    virtual bool askHost29();
    virtual bool onOpcode38(void* pointer, int32_t value, bool flag);
    virtual bool onOpcode39(void* pointer, int32_t value);
    virtual bool onOpcode40(void* pointer, int32_t value);
    virtual int32_t spareSlot88();
    virtual int32_t spareSlot89();
    virtual int32_t askHost30(float value);
    virtual int32_t askHost49();
    virtual int32_t askHost31();
    virtual bool askHost32(char* text);
    virtual bool askHost33(char* text);
    virtual int32_t askHost34();
    virtual int32_t askHost35(int32_t index, int32_t value, void* pointer, float opt);
    virtual bool queryHostCapability(char* capabilityText);
    virtual void setFlagBit8(bool on);
    virtual void setFlagBit9(bool on);
    virtual int32_t askHost38();
    virtual int32_t askHost39(void* pointer);
    virtual bool askHost40(void* pointer);
    virtual int32_t askHost41();
    virtual bool askHost42();
    virtual bool onOpcode41(void* pointer);
    virtual bool setSpeakers(SpeakerArrangement* input, SpeakerArrangement* output);
    // Hands out pointers to arrangements, not copies: the host passes the addresses of two null
    // pointers, reads channelCount through the second and frees nothing. A zero answer makes
    // HostedEffect give up on four outputs.
    virtual bool getSpeakers(SpeakerArrangement** input, SpeakerArrangement** output);
    // Joins two settings that can also arrive separately, as opSampleRate and opBlockSize, so an
    // override must agree with the handling of those.
    virtual void setBlockSizeAndRate(int32_t frames, float rate);
    virtual bool onOpcode44(bool state);
    virtual bool effectName(char* text);
    virtual bool onOpcode46(char* text);
    virtual bool vendorName(char* text);
    virtual bool productName(char* text);
    virtual int32_t vendorVersion();
    virtual OrvWord vendorSpecific(int32_t index, OrvWord value, void* pointer, float opt);
    virtual int32_t capability(char* text);
    virtual int32_t onOpcode54();
    virtual bool onOpcode55(int32_t index, int32_t value);
    virtual int32_t onOpcode52();
    virtual int32_t onOpcode53();
    virtual bool onOpcode56(int32_t index, void* pointer);
    virtual bool onOpcode57();
    virtual int32_t interfaceVersion();
    virtual int32_t onOpcode62(int32_t index, void* pointer);
    virtual int32_t onOpcode63(int32_t index, void* pointer);
    virtual int32_t onOpcode64(int32_t index, void* pointer);
    virtual bool onOpcode65(int32_t index);
    virtual bool onOpcode66(int32_t index, void* pointer);
    virtual bool onOpcode67();
    virtual bool onOpcode68();
    virtual bool beginParameterEdit(int32_t index);
    virtual bool endParameterEdit(int32_t index);
    virtual bool openHostFileSelector(void* request);
    virtual int32_t onOpcode73(int32_t value);
    virtual int32_t onOpcode70(void* pointer);
    virtual int32_t onProcessStart();
    virtual int32_t onProcessStop();
    virtual bool onOpcode74(int32_t value, float opt);
    virtual int32_t onOpcode75(void* pointer);
    virtual int32_t onOpcode76(void* pointer);
    // Takes a pointer to the caller's pointer, so the arrangement can be replaced. By
    // speakerArrangementBytes, 4 channels need 8 + 4 * 112 = 456 bytes, against 904 for the full
    // struct.
    virtual bool allocateSpeakers(SpeakerArrangement** arrangement, int32_t channels);
    virtual bool releaseSpeakers(SpeakerArrangement** arrangement);
    virtual bool copySpeaker(Speaker* destination, const Speaker* source);
    virtual bool matchSpeakers(SpeakerArrangement** destination, const SpeakerArrangement* source);

    bool askHost8(void* pointer);
    bool closeHostFileSelector(void* request);
    bool askHost48(void* pointer);
};
